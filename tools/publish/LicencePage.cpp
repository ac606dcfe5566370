/*
 * Checks the licence file a catalogue description names and copies it into the catalogue tree.
 * checkLicence adds what it finds to a list of problems, while publishLicence stops at a single
 * error. Each reads the file anew under the same size limit, so a file that passed the check can
 * still fail when it is published. A description without a licence is a problem for the first
 * unless the option allows it, and plain success for the second.
 */
#include "tools/publish/LicencePage.h"

#include "base/Paths.h"
#include "installer/ReplaceFileDurably.h"
#include "tools/publish/InputFiles.h"
#include "tools/publish/ReleaseChecks.h"

namespace vesk::publish {

const char* const kLicencePath = "licence";

namespace {
const char kWhat[] = "a licence file";
}  // namespace

void checkLicence(const CatalogueDescription& description, const CommandOptions& options,
                  std::vector<std::string>& problems) {
    if (description.licenceFile.empty()) {
        if (!options.allowNoLicence)
            problems.push_back(
                "the description names no licence (licence <file>): the hub asks every musician to "
                "read the licence at " +
                description.site + "/" + kLicencePath +
                " before accepting it; name the file, or give --allow-no-licence for a test catalogue");
        return;
    }
    std::string text, error;
    // The text itself is not used here: the read only proves that publishLicence could take the
    // file, and the search for secrets works on the samples below.
    if (!readLimitedFile(description.licenceFile, kMaxLicenceBytes, kWhat, text, error)) {
        problems.push_back("licence: " + error);
        return;
    }
    const std::string& path = description.licenceFile;
    const std::string folder = parentFolderOrWorking(path);
    std::vector<FileSample> samples;
    if (!sampleFiles(folder, {lastComponent(path)}, samples, error)) {
        problems.push_back("licence: " + error);
        return;
    }
    checkSecretsAndLitter(samples, options, "licence ", problems);
}

bool publishLicence(const CatalogueDescription& description, const std::string& root, std::string& error) {
    if (description.licenceFile.empty()) return true;
    std::string text;
    if (!readLimitedFile(description.licenceFile, kMaxLicenceBytes, kWhat, text, error)) return false;
    // Written beside its name and renamed over it; the web server must read it.
    const std::string page = root + "/" + kLicencePath;
    if (replaceFileDurably(page, text, 0644, error)) return true;
    // The right-hand side is built before the assignment, so the underlying reason survives as the
    // tail of the new message.
    error = "cannot write " + page + ": " + error;
    return false;
}

}  // namespace vesk::publish
