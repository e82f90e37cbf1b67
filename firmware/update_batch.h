// The firmware update of several servers at once: the jobs built from the
// checked rows (with the downgrade question), one worker thread per job
// running the update procedure, and the worker that downloads a catalogue
// image first. The dialog drives it from the user-interface thread and reads
// the jobs' fields on its timer.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "firmware/firmware_download.h"
#include "firmware/update_job.h"
#include "firmware/update_list.h"
#include "firmware/update_report.h"

namespace px {

class Vide_VID_Dll;

// Asked when a checked server would get an older build of its own version.
// The program answers with its downgrade confirmation dialog; tests fake it.
class IDowngradeQuestion {
public:
    virtual ~IDowngradeQuestion() = default;
    // True when the user confirmed installing the older image.
    virtual bool ConfirmDowngrade() = 0;
};

class FirmwareBatch {
public:
    explicit FirmwareBatch(Vide_VID_Dll* engine);
    ~FirmwareBatch();  // stops the download and every job, and waits for them
    FirmwareBatch(const FirmwareBatch&) = delete;
    FirmwareBatch& operator=(const FirmwareBatch&) = delete;

    UpdateLimits limits;
    // Settings of the download worker (time-outs, trust file, directory).
    // Its addresses and jobs are filled by StartDownload.
    FirmwareDownloader& Downloader() { return *m_downloader; }

    // Stops and frees the previous jobs, then makes one job per checked row,
    // in order. When the image (version and build as its trailer names them;
    // empty: no check) is an older build of a checked server's version, asks
    // `ask` first; refused: -1 and no jobs. Otherwise the number of jobs.
    int BuildJobs(const std::vector<UpdateRow>& rows, const std::string& imageVersion,
                  const std::string& imageBuild, IDowngradeQuestion* ask, int retries = 2);

    // The jobs, in row order (the user-interface thread reads their atomics).
    const std::vector<std::unique_ptr<UpdateJob>>& Jobs() const { return m_jobs; }
    std::vector<JobSnapshot> Snapshots() const;
    // Ends a job that gets no worker (its login was cancelled, say).
    void FinishJob(size_t index, int result);

    // Starts one worker per job that is not done and has none yet, each
    // updating its server with the image at `imagePath` (version and build
    // from its trailer). False when no worker was started.
    bool StartUploads(const std::string& imagePath, const std::string& imageVersion,
                      const std::string& imageBuild);
    // True while a worker has not set its job's done flag.
    bool UploadsRunning() const;

    // Downloads from `addresses` in order on a worker thread (see
    // FirmwareDownloader), driving the progress of the jobs.
    bool StartDownload(const std::vector<std::string>& addresses);
    // True while the download worker runs.
    bool DownloadRunning() const;
    // Once the download worker has ended: joins it and hands back the image
    // file it produced (empty when none). Empty while it still runs. The
    // file lies in a private folder the batch holds until DiscardImage, the
    // next download or its own end.
    std::string TakeDownloadedPath();
    // Removes the private folder of the downloaded image with all in it.
    void DiscardImage();
    // Sets the download's stop flag and waits for the worker to end.
    void StopDownload();

    // Sets every job's cancel flag and waits for every worker to end.
    void CancelAll();

    // The update report of the jobs: BeginReport when they start (each
    // server's name and what it runs before; a server missing from the
    // engine's list is named after its row of `rows`), WriteReport once
    // every job is done (what each announces now, result, times) into a new
    // file of `folder` (update_report.h). The path written, or empty with
    // `error` set.
    void BeginReport(const std::vector<UpdateRow>& rows);
    std::string WriteReport(const std::string& folder, std::string* error) const;

private:
    void JoinJobs();

    Vide_VID_Dll* m_engine;
    std::vector<std::unique_ptr<UpdateJob>> m_jobs;
    std::vector<std::thread> m_workers;  // index = job index; not joinable when none
    std::unique_ptr<FirmwareDownloader> m_downloader;
    std::thread m_downloadThread;
    std::atomic<bool> m_downloadDone{true};
    mutable std::mutex m_pathMutex;
    std::string m_downloadedPath;  // handed over under the lock
    std::unique_ptr<PrivateFolder> m_imageFolder;  // under the lock too
    std::vector<UpdateReportEntry> m_report;       // one per job, from BeginReport
    int64_t m_batchStart = 0;
};

}  // namespace px
