#pragma once
// The file a download streams into, beside the plug-in folders.
#include <cstdio>
#include <string>

namespace vesk {

// Creates path afresh for writing: whatever has the name (a link planted
// there, a hard link, a file left by a killed download) is unlinked first and
// never followed or truncated. The file is locked while it is open, so that a
// clean-up elsewhere leaves a download in progress alone. Null on failure.
std::FILE* createDownloadFile(const std::string& path);

// Removes path when it is a left-over download (or a link): a file that no
// download holds open. True when it went.
bool removeStaleDownload(const std::string& path);

}  // namespace vesk
