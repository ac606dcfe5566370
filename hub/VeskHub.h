#pragma once
// The hub: the plug-in object, its control surface and the state its worker
// thread shares between the commands.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "hub/ControlSurface.h"
#include "base/Crypto.h"
#include "catalogue/HttpClient.h"
#include "catalogue/TransferStop.h"
#include "hub/InstalledPlugins.h"
#include "hub/WakeSignal.h"
#include "config/KnownPlugins.h"
#include "catalogue/Manifest.h"
#include "shell/Plugin.h"

namespace vesk {

class DownloadFile;
class DownloadRecordKeeper;
struct DownloadRecord;

extern const char* const hubVersion;  // "1.2.2"
constexpr const char* kHubUpdatedText = "Updated: restart the MPC";

class VeskHub : public mpc::Plugin {
public:
    VeskHub();
    ~VeskHub() override;

    void process(const mpc::ProcessContext& context) override;
    void parameterChanged(std::int32_t index, float plain) override;
    bool getParameterText(std::int32_t index, std::string& text) override;

    // Talking to the user.
    void setText(std::int32_t index, const std::string& text);
    void setProgress(double fraction);
    void resetButton(std::int32_t index);

    // Worker thread.
    void runWorker();
    void startUp();
    void commandPass(std::uint32_t commands);
    void idlePass();
    // Runs one pass; an exception it throws is shown, logged and survived.
    template <typename Pass>
    void guardedPass(Pass pass, bool commandsRan);
    void recoverFromFailure(const std::string& shown, const std::string& logged, bool commandsRan);
    // The process-wide permission to change the drive, waited for until the
    // hub is closed (false then).
    bool lockDrive(std::unique_lock<std::mutex>& lock);

    // Drive and catalogue state.
    void rescanInstalled();
    const std::string& installedVersion(const std::string& id);
    std::string pluginFolderName(int row) const;
    void writeLog(const std::string& message);
    bool checkForUpdates();

    // Terms and display.
    void acceptTerms();
    bool isOffered(const ManifestEntry& entry) const;
    bool needsAction(int row);
    std::string pluginStatusText(int row);
    // showInfo false: everything but "info", which keeps a command's message.
    void refreshDisplay(bool showInfo = true);
    void refreshStates();
    int selectedRow();

    // Installing and removing.
    // ownRelease: the hub's own release, the one entry that may go into hubFolder.
    bool installPlugin(const ManifestEntry& entry, const std::string& displayName, bool ownRelease = false);
    bool isHubFolder(const std::string& folder) const;
    void tidyPluginsFolder();
    bool downloadInParts(const ManifestEntry& entry, const std::string& displayName, const PackageInfo& package,
                         const std::string& url);
    // What a failed chunk shows and logs.
    struct ChunkFailure {
        std::string info;
        std::string log;
        bool driveFull = false;
    };
    bool openDownload(DownloadFile& download, const DownloadRecord& wanted, const std::string& displayName,
                      std::uint64_t& firstChunk, Blake2bStream& hash);
    bool fetchChunksInto(DownloadFile& download, DownloadRecordKeeper& record, std::uint64_t firstChunk,
                         const Blake2bStream& keptHash, const std::string& displayName, const PackageInfo& package,
                         const std::string& url, Digest512& digest, ChunkFailure& failure);
    // Removes kept downloads whose package the held catalogue no longer offers.
    void dropUnofferedDownloads();
    void installSelected();
    void installAll();
    void updateHub();
    // A newer hub is in place (installed in this session, or found in the hub's
    // folder) and waits for the restart.
    bool hubUpdateInstalled();
    // The catalogue's hub release was staged in this session and found unfit
    // to replace this hub: it is not offered again.
    bool hubReleaseRefused() const;
    std::string hubReleaseKey(const ManifestEntry& release) const;
    void uninstallSelected();
    std::string driveRoot() const;
    std::string presetsBackupFolder() const;
    bool backUpPresets(const std::string& presetsFolder, const std::string& displayName);

    HttpClient httpClient;
    Manifest manifest;
    bool manifestLoaded = false;
    bool termsAccepted = false;
    bool installBusy = false;
    bool hubUpdatedThisSession = false;
    std::string refusedHubRelease;  // hubReleaseKey of the refused release, or empty
    std::int32_t uninstallPendingIndex = -1;
    std::int64_t uninstallDeadline = 0;
    double progressBase = 0.0;
    double progressSpan = 1.0;
    std::int32_t updateCount = 0;
    std::map<std::string, InstalledPlugin> installedVersions;
    std::string hubFolder;
    std::string pluginsFolder;

    std::mutex textsLock;
    std::array<std::string, kParameterCount> texts;

    std::atomic<std::uint32_t> commandMask{0};
    std::atomic<bool> selectionChanged{false};
    std::atomic<bool> closeListRequested{false};
    std::atomic<bool> stopRequested{false};
    // Ends the worker's running transfer when the hub is closed.
    TransferStop transferStop;
    // Ends the worker's idle pause: raised with every command bit, selection and the stop.
    WakeSignal wakeSignal;
    std::thread worker;

private:
    void storeText(std::int32_t index, const std::string& text);
    void declareParameters();
    void setListValueIfChanged(std::int32_t index, std::int32_t value);
};

}  // namespace vesk
