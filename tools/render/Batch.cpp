#include "Batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vorlan::render
{
namespace
{
constexpr auto redrawInterval = std::chrono::milliseconds (100);

juce::String quoted (const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}

/** Whether two paths name one file: the same path, or, for files that exist, the same file on
    disk under another name (a link, or a name differing in case on a case-blind disk). */
bool sameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    struct stat first {};
    struct stat second {};
    return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0
           && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0
           && first.st_dev == second.st_dev
           && first.st_ino == second.st_ino;
}

/** The batch's one line on a terminal: a bar for the samples of all renderings together and a
    count of finished files. Messages go through print(), which takes the bar off the line first
    and puts it back after, so a message never shares a line with the bar. Used from one thread. */
class BatchProgress final
{
public:
    BatchProgress (bool enabled, std::function<void (const juce::String&)> reportLine)
        : active (enabled), report (std::move (reportLine))
    {
    }

    ~BatchProgress()
    {
        if (active && ! shown.empty())
        {
            std::fputs ("\n", stderr);
            std::fflush (stderr);
        }
    }

    void draw (juce::int64 samplesDone, juce::int64 samplesTotal, size_t filesDone, size_t files)
    {
        if (! active)
            return;

        const auto line = progressBarText (samplesDone, samplesTotal) + ", " + std::to_string (filesDone) + " of "
                          + std::to_string (files) + " files";

        if (line == shown)
            return;

        erase();
        std::fputs (line.c_str(), stderr);
        std::fflush (stderr);
        shown = line;
    }

    void print (const juce::String& message)
    {
        const auto previous = shown;
        erase();
        report (message);

        if (! previous.empty())
        {
            std::fputs (previous.c_str(), stderr);
            std::fflush (stderr);
            shown = previous;
        }
    }

private:
    void erase()
    {
        if (shown.empty())
            return;

        const std::string blank = "\r" + std::string (shown.size(), ' ') + "\r";
        std::fputs (blank.c_str(), stderr);
        std::fflush (stderr);
        shown.clear();
    }

    bool active;
    std::function<void (const juce::String&)> report;
    std::string shown;
};

/** A rendering that can run: its job and its input's length. */
struct Runnable
{
    const BatchJob* job = nullptr;
    juce::int64 length = 0;
};

struct Finished
{
    size_t index = 0;
    Status status;
};

Status prepareFolder (const juce::File& folder)
{
    if (folder.existsAsFile())
        return Status::fileError ("cannot create directory " + quoted (folder) + ": a file has that name");

    // A missing folder is made with its missing parents; one of those that is a file stops it.
    for (auto parent = folder.getParentDirectory(); ! parent.isRoot() && parent != parent.getParentDirectory(); parent = parent.getParentDirectory())
        if (parent.existsAsFile())
            return Status::fileError ("cannot create directory " + quoted (folder) + ": " + quoted (parent) + " is not a directory");

    if (const auto created = folder.createDirectory(); created.failed())
        return Status::fileError ("cannot create directory " + quoted (folder) + ": " + created.getErrorMessage());

    if (! folder.hasWriteAccess())
        return Status::fileError ("cannot write into " + quoted (folder) + ": permission denied");

    return Status::success();
}
} // namespace

juce::String shiftTag (float shiftSemitones)
{
    const auto hundredths = std::lround (std::abs (static_cast<double> (shiftSemitones)) * 100.0);
    const auto sign = shiftSemitones < 0.0f && hundredths != 0 ? '-' : '+';

    char text[24] {};
    std::snprintf (text, sizeof (text), "%c%02ld.%02ld", sign, hundredths / 100, hundredths % 100);
    return text;
}

juce::File batchOutputFile (const AudioFiles& files, const juce::File& input, float shiftSemitones, const juce::File& folder)
{
    const auto extension = files.formatForOutput (input) != nullptr ? input.getFileExtension() : juce::String (".wav");
    return folder.getChildFile (input.getFileNameWithoutExtension() + "_shift" + shiftTag (shiftSemitones) + extension);
}

Status planBatch (const juce::Array<juce::File>& inputs, const std::vector<float>& shifts, const juce::File& folder,
                  std::vector<BatchJob>& jobs)
{
    const AudioFiles files;
    jobs.clear();

    for (const auto& input : inputs)
        for (const auto shift : shifts)
            jobs.push_back ({ input, batchOutputFile (files, input, shift, folder), shift });

    for (size_t i = 0; i < jobs.size(); ++i)
    {
        for (const auto& input : inputs)
            if (sameFile (jobs[i].output, input))
                return Status::usageError (quoted (jobs[i].output) + " would be written over an input; choose another output folder");

        // Names differing only in case are one file on some disks: never let them meet.
        const auto name = jobs[i].output.getFullPathName().toLowerCase();
        for (size_t j = 0; j < i; ++j)
        {
            if (jobs[j].output.getFullPathName().toLowerCase() != name)
                continue;

            if (jobs[j].input == jobs[i].input)
                return Status::usageError (quoted (jobs[i].input) + " is given twice");

            return Status::usageError (quoted (jobs[j].input) + " and " + quoted (jobs[i].input) + " would both be written to "
                                       + quoted (jobs[i].output) + "; rename one of them or render them into separate folders");
        }
    }

    return Status::success();
}

Status renderBatch (const Settings& settings, const juce::Array<juce::File>& inputs, const std::vector<float>& shifts,
                    const juce::File& folder, const std::function<void (const juce::String& line)>& report)
{
    std::vector<BatchJob> jobs;
    if (auto status = planBatch (inputs, shifts, folder, jobs); ! status.ok())
        return status;

    if (auto status = prepareFolder (folder); ! status.ok())
        return status;

    // Each input is opened here once, so that one that cannot be read is reported once (not once
    // per shift) and the progress bar knows the length of the whole batch. The renderings open
    // their inputs again, each with its own reader.
    std::vector<Runnable> runnable;
    size_t failed = 0;
    double seconds = 0.0;
    {
        AudioFiles files;
        for (const auto& input : inputs)
        {
            std::unique_ptr<juce::AudioFormatReader> reader;
            if (auto status = files.openInput (input, reader); ! status.ok())
            {
                report (status.message);
                failed += shifts.size();
                continue;
            }

            for (const auto& job : jobs)
            {
                if (job.input == input)
                {
                    runnable.push_back ({ &job, reader->lengthInSamples });
                    seconds += static_cast<double> (reader->lengthInSamples) / reader->sampleRate;
                }
            }
        }
    }

    juce::int64 samplesTotal = 0;
    for (const auto& r : runnable)
        samplesTotal += r.length;

    std::vector<std::atomic<juce::int64>> samplesDone (runnable.size());
    for (auto& done : samplesDone)
        done.store (0);

    std::atomic<size_t> next { 0 };
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Finished> finished;
    size_t workersLeft = 0;

    // Every rendering owns its processor, reader and writer; the workers share only the job
    // counter, the sample counters and the list of finished renderings. The processor's parameter
    // tree starts a timer, but timer callbacks arrive only through the message loop, which this
    // program never runs: nothing of a rendering runs on any thread but its worker's.
    const auto work = [&]
    {
        for (;;)
        {
            if (interruptRequested())
                break;

            const auto index = next.fetch_add (1);
            if (index >= runnable.size())
                break;

            const auto& [job, length] = runnable[index];
            auto& done = samplesDone[index];
            auto jobSettings = settings;
            jobSettings.shiftSemitones = job->shiftSemitones;

            Status status;
            try
            {
                status = renderFile (jobSettings, job->input, job->output, [&done, total = length] (juce::int64 processed)
                {
                    done.store (std::min (processed, total), std::memory_order_relaxed);
                });
            }
            catch (const std::exception& e)
            {
                status = Status::fileError ("cannot render " + quoted (job->input) + ": " + e.what());
            }

            done.store (length, std::memory_order_relaxed);

            const std::lock_guard<std::mutex> guard (lock);
            finished.push_back ({ index, status });
            changed.notify_one();
        }

        const std::lock_guard<std::mutex> guard (lock);
        --workersLeft;
        changed.notify_one();
    };

    const auto cores = std::max (1u, std::thread::hardware_concurrency());
    const auto threadCount = std::min<size_t> (cores, runnable.size());
    std::vector<std::thread> threads;
    workersLeft = threadCount;
    for (size_t i = 0; i < threadCount; ++i)
        threads.emplace_back (work);

    // This thread alone writes to the terminal: failures as they come, and the bar.
    size_t written = 0;
    size_t seen = 0;
    {
        BatchProgress progress (wantsProgressBar (seconds), report);
        const auto files = jobs.size();

        std::unique_lock<std::mutex> guard (lock);
        for (;;)
        {
            changed.wait_for (guard, redrawInterval, [&] { return finished.size() > seen || workersLeft == 0; });

            const std::vector<Finished> fresh (finished.begin() + static_cast<std::ptrdiff_t> (seen), finished.end());
            seen = finished.size();
            const auto allDone = workersLeft == 0;
            guard.unlock();

            for (const auto& result : fresh)
            {
                if (result.status.ok())
                {
                    ++written;
                }
                else
                {
                    ++failed;
                    if (result.status.exitCode != exitInterrupted)
                        progress.print (result.status.message);
                }
            }

            juce::int64 samples = 0;
            for (const auto& done : samplesDone)
                samples += done.load (std::memory_order_relaxed);
            progress.draw (samples, samplesTotal, written + failed, files);

            if (allDone)
                break;

            guard.lock();
        }
    }

    for (auto& thread : threads)
        thread.join();

    if (interruptRequested())
        return { exitInterrupted, "interrupted; " + juce::String (static_cast<juce::int64> (written)) + " of "
                                      + juce::String (static_cast<juce::int64> (jobs.size())) + " files were written, the others were not" };

    if (failed > 0)
        return Status::fileError (juce::String (static_cast<juce::int64> (failed)) + " of "
                                  + juce::String (static_cast<juce::int64> (jobs.size())) + " files were not written");

    return Status::success();
}
} // namespace vorlan::render
