#pragma once
// vesk-host on a pseudo-terminal, as in a terminal window: started in a
// session of its own with the terminal as its controlling one (so that the
// terminal turns Ctrl-C into SIGINT), of a given size; what it shows, read
// until a text comes; and a small terminal that draws what it wrote, as a
// terminal of that size shows it.
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vesk::test {

// The tool on a new terminal (`rows` x `columns` when given), with the
// variables of `environment` ("NAME=value") added to its own. Answers the
// child, or -1.
pid_t startOnTerminal(const std::vector<std::string>& argv, int& terminal, unsigned short rows = 0,
                      unsigned short columns = 0, const std::vector<std::string>& environment = {});

// Reads what the tool shows until `text` appears at or after `from`, the
// output ends, or `seconds` pass.
bool readUntil(int terminal, std::string& shown, const std::string& text, std::size_t from, double seconds);

void type(int terminal, const std::string& keys);

// readUntil for a running tool: when the text does not come, the tool is
// killed and where its threads waited goes into the failure.
bool shownOrKilled(pid_t pid, int terminal, std::string& shown, const std::string& text, std::size_t from,
                   double seconds);

// The exit status of the tool, or -1 when it did not exit by itself within a
// minute after its output ended (it is then killed, and where its threads
// waited goes into the failure). Closes the terminal.
int exitStatus(pid_t pid, int terminal, std::string& shown);

// The cells of a terminal after the bytes it was given: text, line feeds
// (the terminal's own carriage return included), carriage returns,
// backspace, cursor moves and the erasing of lines and of the screen;
// lines wrap at the last column and scroll at the last row, as a VT100's.
class TerminalScreen {
public:
    TerminalScreen(std::size_t rows, std::size_t columns);
    void feed(const std::string& bytes);
    // Each row without its trailing blanks, top down.
    std::vector<std::string> rows() const;
    std::string picture() const;  // the rows, each after "|", for messages

private:
    enum class State { text, escape, sequence };
    void put(char c);
    void control(char final, const std::string& parameters);
    void scrollUp();

    std::size_t columns_;
    std::vector<std::string> cells_;
    std::size_t row_ = 0;
    std::size_t column_ = 0;
    bool pendingWrap_ = false;
    State state_ = State::text;
    std::string sequence_;
};

}  // namespace vesk::test
