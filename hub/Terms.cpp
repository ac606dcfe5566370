// The record of the accepted terms, and the setup guide's texts.
#include "hub/Terms.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "config/Settings.h"
#include "hub/HubDrive.h"
#include "hub/Messages.h"
#include "installer/DriveSync.h"

namespace vesk {

std::string agreementAddress() { return serverHost() + "/licence"; }

std::string termsRecordPath(const std::string& hubFolder) { return hubFolder + "/licence-accepted.txt"; }

const std::array<std::string, 3>& guideText() {
    static const std::array<std::string, 3> texts = messages::guide(agreementAddress());
    return texts;
}

void HubDrive::readTermsRecord() {
    struct stat status {};
    termsAccepted_ = !hubFolder_.empty() && stat(termsRecordPath(hubFolder_).c_str(), &status) == 0;
}

void HubDrive::recordTerms() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S UTC", &utc);

    // The acceptance holds for this session even when the drive refuses the record.
    // The record is written beside its place and renamed there once it is on
    // the medium: only its existence is read back, so one left empty or cut
    // (by a full drive or a power cut) would count as accepted at the next start.
    // Without a hub folder there is nowhere to keep it.
    const std::string path = termsRecordPath(hubFolder_);
    const std::string staged = path + ".part";
    FILE* record = hubFolder_.empty() ? nullptr : std::fopen(staged.c_str(), "wb");
    if (record != nullptr) {
        const bool written = std::fprintf(record, "Studio Vesk licence agreement (%s) accepted on %s\n",
                                          agreementAddress().c_str(), stamp) > 0 &&
                             std::fflush(record) == 0 && syncFile(fileno(record));
        const bool closed = std::fclose(record) == 0;
        if (written && closed && std::rename(staged.c_str(), path.c_str()) == 0)
            syncFolder(hubFolder_);
        else
            std::remove(staged.c_str());
    }
    termsAccepted_ = true;
}

}  // namespace vesk
