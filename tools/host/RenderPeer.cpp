/*
 * Renders in a second process, with a socket pair carrying state, events and samples.
 * RemoteProcessor is the asking side: start launches the command and sends the settings and a
 * program file, process exchanges one block at a time, and finish sends a frame count of -1.
 * servePeerRender answers on descriptor 3 in the launched process. Nothing in the stream names its
 * fields, so both sides must send and receive the same types in the same order. Numbers travel in
 * the machine's own byte order, which the magic at the start verifies. Once the child runs, a
 * failed start or process closes the stream and collects the child, so that render cannot be
 * resumed.
 */
#include "tools/host/RenderPeer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/host/HostSession.h"
#include "tools/testhost/AudioBuffers.h"

namespace vesk::host {

namespace {

// The serving side holds what it is asked for against these limits; the state size is checked
// before memory is set aside for it.
constexpr std::uint32_t kLargestState = 64u * 1024 * 1024;
constexpr std::int32_t kLargestBlock = 65536;
constexpr std::int32_t kLargestChannels = 256;

// A stream socket may take only part of the data, so it goes on from where the last call stopped.
// A signal in between is no failure, and MSG_NOSIGNAL turns a closed other end into a false result
// where SIGPIPE would end the process.
bool sendAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Returns only when all the bytes are there. A result of 0 from recv is the end of the stream and
// counts as failure, by which time the buffer may be partly filled.
bool receiveAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = recv(fd, bytes, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Sends the value's bytes as they lie in memory, so the type must be plain data of the same size
// on both sides. A caller's chosen integer type is thus part of the protocol.
template <typename T>
bool sendValue(int fd, T value) {
    return sendAll(fd, &value, sizeof value);
}

template <typename T>
bool receiveValue(int fd, T& value) {
    return receiveAll(fd, &value, sizeof value);
}

// The one answer to a request, sent before any samples: magic, inputs, outputs, then the length
// and text of the error. A length of 0 means that the render can begin.
bool sendAnswer(int fd, std::int32_t inputs, std::int32_t outputs, const std::string& error) {
    return sendValue(fd, kPeerMagic) && sendValue(fd, inputs) && sendValue(fd, outputs) &&
           sendValue(fd, static_cast<std::uint32_t>(error.size())) && sendAll(fd, error.data(), error.size());
}

// One block's samples, channel after channel.
bool sendChannels(int fd, float* const* channels, std::int32_t count, std::int32_t frames) {
    for (std::int32_t c = 0; c < count; ++c)
        if (!sendAll(fd, channels[c], static_cast<std::size_t>(frames) * sizeof(float))) return false;
    return true;
}

bool receiveChannels(int fd, float* const* channels, std::int32_t count, std::int32_t frames) {
    for (std::int32_t c = 0; c < count; ++c)
        if (!receiveAll(fd, channels[c], static_cast<std::size_t>(frames) * sizeof(float))) return false;
    return true;
}

}  // namespace

// Puts the plug-in into the recorded state, by chunk or by values. The ID and the number of values
// must match; the plug-in's version is not compared.
bool applyProgramState(mpc::testhost::HostedPlugin& plugin, const ProgramRecord& program, std::string& error) {
    const vst2::AEffect* effect = plugin.effect();
    if (program.pluginId != effect->uniqueID) {
        error = "the plug-in is another one (its ID differs)";
        return false;
    }
    if (program.opaque) {
        // A copy, because the plug-in call takes a pointer it could write through and the record
        // is const.
        std::vector<std::uint8_t> chunk = program.chunk;
        // Index 1 marks the chunk as a single program's, where 0 would mean a whole bank. An
        // answer of 0 is taken as a refusal.
        if (plugin.dispatch(vst2::effSetChunk, 1, static_cast<std::intptr_t>(chunk.size()),
                            chunk.empty() ? nullptr : chunk.data()) == 0) {
            error = "the plug-in refused the state chunk";
            return false;
        }
        return true;
    }
    // A negative parameter count is raised to 0 first, since the cast to an unsigned size would
    // make it enormous.
    if (program.values.size() != static_cast<std::size_t>(std::max(effect->numParams, 0))) {
        error = "the plug-in has " + std::to_string(effect->numParams) + " parameters, not " +
                std::to_string(program.values.size());
        return false;
    }
    for (std::size_t i = 0; i < program.values.size(); ++i)
        plugin.setParameter(static_cast<std::int32_t>(i), program.values[i]);
    return true;
}

// Finds a child only when neither finish nor failed has collected it, that is, when a render was
// abandoned. The child is told to end and then waited for, so it does not linger as a zombie.
RemoteProcessor::~RemoteProcessor() {
    if (socket_ >= 0) close(socket_);
    if (child_ > 0) {
        kill(child_, SIGTERM);
        int status = 0;
        waitpid(child_, &status, 0);
    }
}

bool RemoteProcessor::failed(const std::string& what, std::string& error) {
    // The other tool's own words went to stderr; its end says the rest.
    if (socket_ >= 0) close(socket_);
    // The -1 here and in the child's ID keep the destructor from closing or killing again; by then
    // either number could belong to something else.
    socket_ = -1;
    std::string end;
    if (child_ > 0) {
        int status = 0;
        // The socket is closed by now, so a child still waiting for data sees the end of the
        // stream and can exit, which this wait depends on.
        waitpid(child_, &status, 0);
        child_ = -1;
        if (WIFEXITED(status)) end = " (it ended with status " + std::to_string(WEXITSTATUS(status)) + ")";
        if (WIFSIGNALED(status)) end = " (it was ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    }
    error = name_ + " " + what + end;
    return false;
}

bool RemoteProcessor::start(const std::vector<std::string>& command, const std::string& name, double sampleRate,
                            std::int32_t blockSize, const std::vector<std::uint8_t>& state, std::string& error) {
    name_ = name;
    int pair[2];
    // Close-on-exec keeps both ends out of the new program except for the copy made on purpose.
    // Were it to inherit the parent's end as well, it would hold its own stream open and never see
    // it end.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error = std::string("cannot start ") + name + ": " + std::strerror(errno);
        return false;
    }
    // execvp wants pointers to writable characters, so the words are copied; the pointers lead
    // into these strings, which must stay unchanged until the call.
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        error = std::string("cannot start ") + name + ": " + std::strerror(errno);
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    if (child == 0) {
        // The stream on descriptor 3; what the plug-in prints goes to stderr.
        if (pair[1] == kPeerDescriptor) {
            // Already the right number: dup2 onto itself would do nothing and leave close-on-exec
            // set, so the flag is cleared by hand.
            fcntl(pair[1], F_SETFD, 0);
        } else {
            // The duplicate does not inherit close-on-exec and so survives the start of the new
            // program.
            dup2(pair[1], kPeerDescriptor);
        }
        // Keeps the child from reading input meant for this process.
        const int nothing = open("/dev/null", O_RDONLY);
        if (nothing >= 0) dup2(nothing, STDIN_FILENO);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execvp(argv[0], argv.data());
        // Reached only if the program could not be run. _exit leaves without flushing output
        // buffers copied from the parent, and the 127 shows up in the message that failed builds.
        std::fprintf(stderr, "vesk-host: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    // The parent must drop the child's end, or its own copy would keep the stream open and a dead
    // child would never be noticed while receiving.
    close(pair[1]);
    socket_ = pair[0];
    child_ = child;
    // Magic, rate, block size, state size and state, in the order in which servePeerRender
    // receives them.
    const bool sent = sendValue(socket_, kPeerMagic) && sendValue(socket_, sampleRate) &&
                      sendValue(socket_, blockSize) && sendValue(socket_, static_cast<std::uint32_t>(state.size())) &&
                      sendAll(socket_, state.data(), state.size());
    std::uint32_t magic = 0;
    std::uint32_t errorSize = 0;
    if (!sent || !receiveValue(socket_, magic) || !receiveValue(socket_, inputs_) || !receiveValue(socket_, outputs_) ||
        !receiveValue(socket_, errorSize))
        return failed("did not start its render", error);
    if (magic != kPeerMagic) return failed("answered in another byte order", error);
    if (errorSize > 0) {
        // A reason longer than 4096 bytes is cut; the rest may stay unread because the stream is
        // closed right after.
        std::string text(std::min<std::uint32_t>(errorSize, 4096), '\0');
        if (!receiveAll(socket_, text.data(), text.size())) return failed("did not start its render", error);
        return failed("cannot render: " + text, error);
    }
    return true;
}

// Sends one block and waits for its result. The start position is not sent: the other side adds up
// the frames itself, so blocks must come in order and without gaps.
bool RemoteProcessor::process(std::int64_t, std::int32_t frames, const std::vector<BlockEvent>& events, float** inputs,
                              float** outputs, std::int64_t& cpuNanoseconds, std::string& error) {
    if (socket_ < 0) return failed("is not running", error);
    bool sent = sendValue(socket_, frames) && sendValue(socket_, static_cast<std::int32_t>(events.size()));
    for (const BlockEvent& event : events) {
        // Three message bytes and a zero, so that each event takes 8 bytes along with its offset
        // in the block.
        const std::uint8_t bytes[4] = {event.bytes[0], event.bytes[1], event.bytes[2], 0};
        sent = sent && sendValue(socket_, event.delta) && sendAll(socket_, bytes, sizeof bytes);
    }
    // The whole block is sent before any answer is read, and the other side reads it all before it
    // writes, so the two never wait for each other to send.
    sent = sent && sendChannels(socket_, inputs, inputs_, frames);
    if (!sent || !receiveValue(socket_, cpuNanoseconds) || !receiveChannels(socket_, outputs, outputs_, frames))
        return failed("stopped in the middle of its render", error);
    return true;
}

// Ends a render the regular way. After a failure the socket is already closed and there is nothing
// left to do. Otherwise the child must receive the end mark and exit with status 0; anything else
// is an error even though all blocks arrived.
bool RemoteProcessor::finish(std::string& error) {
    if (socket_ < 0) return true;
    const bool sent = sendValue(socket_, static_cast<std::int32_t>(-1));
    close(socket_);
    socket_ = -1;
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    if (!sent || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = name_ + " did not end its render cleanly";
        return false;
    }
    return true;
}

// The child's side: reads one request, answers it and then serves blocks until the end mark comes.
// It returns false with the reason if any step fails.
bool servePeerRender(HostSession& session, std::string& error) {
    const int fd = kPeerDescriptor;
    std::uint32_t magic = 0;
    double rate = 0.0;
    std::int32_t block = 0;
    std::uint32_t stateSize = 0;
    if (!receiveValue(fd, magic) || magic != kPeerMagic || !receiveValue(fd, rate) || !receiveValue(fd, block) ||
        !receiveValue(fd, stateSize) || stateSize > kLargestState || block < 1 || block > kLargestBlock) {
        error = "--render-peer: no render was asked for on descriptor 3";
        return false;
    }
    std::vector<std::uint8_t> state(stateSize);
    ProgramRecord program;
    // The state is a complete .fxp image, so the ordinary file reader checks it. If the stream
    // itself fails, there is no reason to add.
    if (!receiveAll(fd, state.data(), state.size()) || !readProgramFile(state.data(), state.size(), program, error)) {
        error = "--render-peer: the state to render from: " + error;
        return false;
    }
    AudioSettings settings;
    settings.sampleRate = rate;
    settings.blockSize = block;
    bool ok = true;
    session.offline(settings, [&](mpc::testhost::HostedPlugin& plugin) {
        LocalProcessor processor(plugin, rate);
        const std::int32_t inputs = processor.inputCount();
        const std::int32_t outputs = processor.outputCount();
        if (inputs > kLargestChannels || outputs > kLargestChannels) error = "the plug-in has too many channels";
        std::string refused;
        if (error.empty() && !applyProgramState(plugin, program, refused)) error = refused;
        // The answer is sent in either case, so a refusal reaches the asking side as text and not
        // just as a broken stream.
        if (!sendAnswer(fd, inputs, outputs, error) || !error.empty()) {
            ok = false;
            return;
        }
        // Allocated once for the largest block agreed on, which is why a block with more frames is
        // refused below.
        mpc::testhost::AudioBuffers in(inputs, block);
        mpc::testhost::AudioBuffers out(outputs, block);
        std::vector<BlockEvent> events;
        std::int64_t start = 0;
        for (;;) {
            std::int32_t frames = 0;
            std::int32_t count = 0;
            if (!receiveValue(fd, frames)) {
                ok = false;
                error = "--render-peer: the stream ended in the middle of the render";
                return;
            }
            // The end mark; ok is still true, so this is the successful way out.
            if (frames < 0) return;
            if (frames > block || !receiveValue(fd, count) || count < 0 || count > 65536) {
                ok = false;
                error = "--render-peer: a block the render cannot take";
                return;
            }
            events.assign(static_cast<std::size_t>(count), BlockEvent{});
            for (BlockEvent& event : events) {
                std::uint8_t bytes[4];
                if (!receiveValue(fd, event.delta) || !receiveAll(fd, bytes, sizeof bytes)) ok = false;
                // The fourth byte only pads the event and is dropped.
                std::copy(bytes, bytes + 3, event.bytes);
            }
            if (!ok || !receiveChannels(fd, in.pointers(), inputs, frames)) {
                ok = false;
                error = "--render-peer: the stream ended in the middle of a block";
                return;
            }
            // Clears the previous block's sound, which would otherwise be sent again wherever the
            // processor writes nothing.
            out.fill(0.0f);
            std::int64_t cpu = 0;
            if (!processor.process(start, frames, events, in.pointers(), out.pointers(), cpu, error)) {
                ok = false;
                return;
            }
            // Blocks of 512, 512 and 100 frames start at 0, 512 and 1024. Only the frames actually
            // rendered count, not the block size.
            start += frames;
            if (!sendValue(fd, cpu) || !sendChannels(fd, out.pointers(), outputs, frames)) {
                ok = false;
                error = "--render-peer: the other vesk-host stopped reading";
                return;
            }
        }
    });
    return ok;
}

}  // namespace vesk::host
