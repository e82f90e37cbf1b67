/*
 * Runs one firmware update batch: one job per checked row, each uploaded by its own worker thread,
 * with an optional background thread that first downloads the image. BuildJobs replaces any
 * earlier batch. StartDownload hands the still-open jobs to the downloader, TakeDownloadedPath
 * joins that thread and returns the stored path, and StartUploads then starts a worker for each
 * job that is neither done nor started. The download thread and the callers share the downloaded
 * path and the image folder under m_pathMutex. BeginReport records each job's server before the
 * run, and WriteReport adds the results, the times and the versions found afterwards.
 */
#include "firmware/update_batch.h"

#include <chrono>
#include <ctime>

#include "firmware/firmware_image.h"
#include "protocol/engine.h"

namespace px {

FirmwareBatch::FirmwareBatch(Vide_VID_Dll* engine)
    : m_engine(engine), m_downloader(std::make_unique<FirmwareDownloader>()) {}

FirmwareBatch::~FirmwareBatch() {
    StopDownload();
    CancelAll();
    DiscardImage();  // only once no worker reads the image any more
}

void FirmwareBatch::DiscardImage() {
    // The folder is moved out under the lock but destroyed only when this function returns, after
    // the lock is released.
    std::unique_ptr<PrivateFolder> folder;
    {
        std::lock_guard<std::mutex> lock(m_pathMutex);
        folder = std::move(m_imageFolder);
        m_downloadedPath.clear();
    }
}

void FirmwareBatch::JoinJobs() {
    // Slots that never got a worker hold default threads, which are not joinable and are skipped.
    for (std::thread& t : m_workers) {
        if (t.joinable())
            t.join();
    }
}

int FirmwareBatch::BuildJobs(const std::vector<UpdateRow>& rows, const std::string& imageVersion,
                             const std::string& imageBuild, IDowngradeQuestion* ask,
                             int retries) {
    // The download drives the old jobs: it must not outlive them.
    StopDownload();
    CancelAll();
    m_jobs.clear();
    m_workers.clear();
    // Asks at most once, at the first checked downgrade. With two downgrading rows out of three
    // there is one question. A No, or no asker, returns -1 with the old jobs already gone.
    if (!imageVersion.empty()) {
        for (const UpdateRow& row : rows) {
            if (!row.checked || !IsDowngrade(imageVersion, imageBuild, row.version))
                continue;
            if (!ask || !ask->ConfirmDowngrade())
                return -1;
            break;
        }
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].checked)
            continue;
        auto job = std::make_unique<UpdateJob>();
        job->SetMac(rows[i].mac.c_str());
        job->retries = retries;
        // The row index lets BeginReport fall back to the row's server name.
        job->row = static_cast<int32_t>(i);
        job->oldVersion = rows[i].version;
        m_jobs.push_back(std::move(job));
    }
    // One empty thread slot per job; StartUploads fills them.
    m_workers.resize(m_jobs.size());
    return static_cast<int>(m_jobs.size());
}

std::vector<JobSnapshot> FirmwareBatch::Snapshots() const {
    std::vector<JobSnapshot> out;
    for (const auto& job : m_jobs)
        out.push_back(Snapshot(*job));
    return out;
}

void FirmwareBatch::FinishJob(size_t index, int result) {
    // Only a job without a started worker gets a result here; out-of-range indices are ignored.
    if (index >= m_jobs.size() || (index < m_workers.size() && m_workers[index].joinable()))
        return;
    m_jobs[index]->result = result;
    m_jobs[index]->done = 1;
}

bool FirmwareBatch::StartUploads(const std::string& imagePath, const std::string& imageVersion,
                                 const std::string& imageBuild) {
    bool started = false;
    m_workers.resize(m_jobs.size());
    for (size_t i = 0; i < m_jobs.size(); ++i) {
        UpdateJob* job = m_jobs[i].get();
        // Done or already-started jobs are skipped, so a repeated call starts only the rest and
        // returns false if there were none.
        if (job->done.load() || m_workers[i].joinable())
            continue;
        // Written before the worker starts, read only by it.
        job->imagePath = imagePath;
        job->imageVersion = imageVersion;
        job->imageBuild = imageBuild;
        // Copied into the lambda, so the worker never reads the batch's own limits.
        UpdateLimits limits = this->limits;
        Vide_VID_Dll* engine = m_engine;
        m_workers[i] = std::thread([engine, job, limits] { RunUpdateProcedure(engine, job, limits); });
        started = true;
    }
    return started;
}

bool FirmwareBatch::UploadsRunning() const {
    // A job whose worker never started does not count as running.
    for (size_t i = 0; i < m_jobs.size() && i < m_workers.size(); ++i) {
        if (m_workers[i].joinable() && !m_jobs[i]->done.load())
            return true;
    }
    return false;
}

bool FirmwareBatch::StartDownload(const std::vector<std::string>& addresses) {
    // A finished but unjoined download also blocks a new one until TakeDownloadedPath or
    // StopDownload joins it.
    if (m_downloadThread.joinable())
        return false;
    DiscardImage();
    m_downloader->addresses = addresses;
    m_downloader->jobs.clear();
    // Jobs already done, for example ended by FinishJob, are not handed to the downloader.
    for (auto& job : m_jobs) {
        if (!job->done.load())
            m_downloader->jobs.push_back(job.get());
    }
    m_downloadDone = false;
    m_downloader->stop = 0;  // a stop of an earlier download is over
    m_downloadThread = std::thread([this] {
        m_downloader->Run();
        {
            std::lock_guard<std::mutex> lock(m_pathMutex);
            m_downloadedPath = m_downloader->DownloadedPath();
            m_imageFolder = m_downloader->TakeFolder();
        }
        m_downloadDone = true;
    });
    return true;
}

bool FirmwareBatch::DownloadRunning() const {
    return m_downloadThread.joinable() && !m_downloadDone.load();
}

std::string FirmwareBatch::TakeDownloadedPath() {
    // Empty while downloading; afterwards it joins the thread and returns what the worker stored.
    if (DownloadRunning())
        return std::string();
    if (m_downloadThread.joinable())
        m_downloadThread.join();
    std::lock_guard<std::mutex> lock(m_pathMutex);
    return m_downloadedPath;
}

void FirmwareBatch::StopDownload() {
    if (!m_downloadThread.joinable())
        return;
    // The worker clears the flag when it starts: set it until the worker ends.
    while (!m_downloadDone.load()) {
        // The flag is set again every 20 ms until the worker reports done.
        m_downloader->stop = 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_downloadThread.join();
}

void FirmwareBatch::CancelAll() {
    for (auto& job : m_jobs)
        job->cancel = 1;
    JoinJobs();
}

void FirmwareBatch::BeginReport(const std::vector<UpdateRow>& rows) {
    m_batchStart = static_cast<int64_t>(std::time(nullptr));
    m_report.clear();
    for (const auto& job : m_jobs) {
        UpdateReportEntry entry;
        SERVER_NODE node;
        if (m_engine && m_engine->FindServer(job->macText, &node) >= 0)
            FillFromServer(node, false, &entry);
        entry.mac = job->macText;
        size_t row = static_cast<size_t>(job->row);
        // The row's name is used only when the engine no longer knows the server or gives no name.
        if (entry.name.empty() && row < rows.size())
            entry.name = rows[row].serverName;
        m_report.push_back(entry);
    }
}

std::string FirmwareBatch::WriteReport(const std::string& folder, std::string* error) const {
    // The record only matches when BeginReport ran for the current jobs; otherwise there is no
    // report.
    if (m_jobs.empty() || m_report.size() != m_jobs.size()) {
        if (error)
            *error = "no jobs";
        return std::string();
    }
    std::vector<JobSnapshot> snaps = Snapshots();
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    std::vector<UpdateReportEntry> entries = m_report;
    for (size_t i = 0; i < m_jobs.size(); ++i) {
        UpdateReportEntry& e = entries[i];
        SERVER_NODE node;
        if (m_engine && m_engine->FindServer(m_jobs[i]->macText, &node) >= 0) {
            e.versionAfter = node.FirmwareVersion;
            e.buildAfter = node.FirmwareBuild;
        }
        e.result = snaps[i].result;
        e.resultText = JobStateText(snaps[i]);
        e.started = m_jobs[i]->startedAt.load();
        e.ended = m_jobs[i]->endedAt.load();
        if (e.ended == 0)
            e.ended = now;  // ended without a worker (login, download)
    }
    std::string ignored;
    // A null error pointer is replaced by a local string, so WriteUpdateReport always gets
    // somewhere to write.
    return WriteUpdateReport(folder, entries, m_batchStart, error ? error : &ignored);
}

}  // namespace px
