// The record of the accepted terms, and the setup guide's texts.
#include "hub/Terms.h"

#include <sys/stat.h>

#include <ctime>

#include "base/UtcTime.h"
#include "config/Settings.h"
#include "hub/HubDrive.h"
#include "hub/Messages.h"
#include "installer/ReplaceFileDurably.h"

namespace vesk {

std::string agreementAddress() { return serverHost() + "/licence"; }

std::string termsRecordPath(const std::string& hubFolder) { return hubFolder + "/licence-accepted.txt"; }

const std::array<std::string, 3>& guideText() {
    static const std::array<std::string, 3> texts = messages::guide(agreementAddress());
    return texts;
}

void TermsRecord::read() {
    struct stat status {};
    const std::string& hubFolder = drive_.hubFolder();
    accepted_ = !hubFolder.empty() && stat(termsRecordPath(hubFolder).c_str(), &status) == 0;
}

void TermsRecord::record() {
    const std::string& hubFolder = drive_.hubFolder();
    const std::string stamp = utcStampNow("%Y-%m-%d %H:%M:%S UTC");

    // The acceptance holds for this session even when the drive refuses the record.
    // The record is written beside its place and renamed there once it is on
    // the medium: only its existence is read back, so one left empty or cut
    // (by a full drive or a power cut) would count as accepted at the next start.
    // Without a hub folder there is nowhere to keep it.
    if (!hubFolder.empty()) {
        const std::string line =
            "Studio Vesk licence agreement (" + agreementAddress() + ") accepted on " + stamp + "\n";
        std::string ignored;
        (void)replaceFileDurably(termsRecordPath(hubFolder), line, ignored);
    }
    accepted_ = true;
}

}  // namespace vesk
