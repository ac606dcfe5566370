#pragma once
// The terms of use: their record in the hub's folder, the setup guide's texts.
#include <array>
#include <string>

namespace vesk {

class HubDrive;

// The terms: accepted for this session once record ran (even when the drive
// refused the record), or when a record is found at start-up. Worker thread only.
class TermsRecord {
public:
    explicit TermsRecord(const HubDrive& drive) : drive_(drive) {}
    [[nodiscard]] bool accepted() const { return accepted_; }
    void read();
    void record();

private:
    const HubDrive& drive_;
    bool accepted_ = false;
};

// The guide texts, indexed by the guide step.
const std::array<std::string, 3>& guideText();

// hubFolder/licence-accepted.txt
std::string termsRecordPath(const std::string& hubFolder);
// Address of the licence agreement page: the server host and "/licence".
std::string agreementAddress();

}  // namespace vesk
