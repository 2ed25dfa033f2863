#include "driver/TCentroidReader.h"

#include "analysis/TCentroidTools.h"
#include "analysis/TWeightedSums.h"
#include "mp/TFileSource.h"
#include "mp/TLineReader.h"
#include "mp/TMPParser.h"
#include "mp/TPopulationIndex.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <unistd.h>

namespace quorvel {

namespace {

// The line reader's block, as TMPParser::LoadMP reads a file.
constexpr std::size_t kLineBlock = std::size_t{1} << 16;
// Threads that read blocks: more than a few only wait for memory.
constexpr unsigned kMaxThreads = 8;
// Blocks read ahead of the one added last, per thread, unless that would
// take more memory than this.
constexpr std::size_t kSlotsPerThread = 2;
constexpr std::size_t kMaxSlotBytes = std::size_t{64} << 20;

// Reads the indexed blocks in name order on several threads and adds each
// kept block to the sums in that order: a block read ahead waits in a slot
// until every block before it is added.
class TOrderedSums {
public:
    struct TPlace {
        double x;
        double y;
    };

    TOrderedSums(const TPopulationIndex::TRead& read, const TPopulationIndex& index, std::vector<TPlace> places,
                 std::int32_t threshold, unsigned threads, std::string changed)
        : read_(read), index_(index), changedMessage_(std::move(changed)), places_(std::move(places)), threshold_(threshold),
          sums_(index.GetYearCount())
    {
        std::size_t slots = std::max<std::size_t>(1, threads) * kSlotsPerThread;
        const std::size_t slotBytes = index.GetYearCount() * sizeof(double);
        slots = std::clamp<std::size_t>(kMaxSlotBytes / slotBytes, threads, slots);
        slots_.resize(std::min(slots, places_.size()));
        for (TSlot& slot : slots_)
            slot.values.resize(index.GetYearCount());
    }

    // Runs on the calling thread and up to threads - 1 more; rethrows the
    // first error of any of them.
    void Run(unsigned threads)
    {
        std::vector<std::thread> helpers;
        for (unsigned i = 1; i < threads && i < slots_.size(); ++i) {
            try {
                helpers.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break; // no more threads to be had: the ones there do the work
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        Work();
        for (std::thread& helper : helpers)
            helper.join();
        if (error_)
            std::rethrow_exception(error_);
    }

    const TWeightedSums& GetSums() const { return sums_; }
    std::int32_t GetNumKept() const { return kept_; }

private:
    struct TSlot {
        std::vector<double> values;
        bool keep = false;
        bool ready = false;
    };

    void Work() noexcept
    {
        std::unique_ptr<char[]> text;
        try {
            text = std::make_unique_for_overwrite<char[]>(index_.GetLongestBlock());
        } catch (...) {
            Fail();
            return;
        }
        for (;;) {
            std::size_t block = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] {
                    return error_ || next_ == places_.size() || next_ < added_ + slots_.size();
                });
                if (error_ || next_ == places_.size())
                    return;
                block = next_++;
            }
            TSlot& slot = slots_[block % slots_.size()];
            try {
                const TPopulationIndex::TBlock& place = index_.GetBlock(block);
                const auto size = static_cast<std::size_t>(place.end - place.begin);
                std::size_t got = 0;
                while (got < size) {
                    const std::size_t count = read_(text.get() + got, size - got, place.begin + got);
                    if (count == 0)
                        break;
                    got += count;
                }
                if (!TPopulationIndex::ReadValues(std::string_view(text.get(), got), slot.values))
                    throw std::runtime_error(changedMessage_);
                slot.keep = threshold_ <= 0 || TCentroidTools::PassesCleaning(slot.values, threshold_);
            } catch (...) {
                Fail();
                return;
            }
            std::unique_lock lock(mutex_);
            slot.ready = true;
            if (adding_)
                continue; // the thread that adds takes this block in turn
            adding_ = true;
            while (added_ < places_.size() && slots_[added_ % slots_.size()].ready) {
                TSlot& next = slots_[added_ % slots_.size()];
                lock.unlock();
                if (next.keep) {
                    sums_.Add(places_[added_].x, places_[added_].y, 0, next.values);
                    ++kept_;
                }
                lock.lock();
                next.ready = false;
                ++added_;
                changed_.notify_all();
            }
            adding_ = false;
        }
    }

    void Fail()
    {
        std::lock_guard lock(mutex_);
        if (!error_)
            error_ = std::current_exception();
        changed_.notify_all();
    }

    const TPopulationIndex::TRead& read_;
    const TPopulationIndex& index_;
    std::string changedMessage_; // when a block no longer holds its lines
    std::vector<TPlace> places_; // by place in name order
    std::int32_t threshold_;
    TWeightedSums sums_;
    std::int32_t kept_ = 0;
    std::vector<TSlot> slots_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;  // the next block to read
    std::size_t added_ = 0; // blocks added to the sums (or dropped)
    bool adding_ = false;
    std::exception_ptr error_;
};

unsigned ThreadCount(std::size_t blocks)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<std::size_t>({cores, kMaxThreads, std::max<std::size_t>(1, blocks)}));
}

} // namespace

TCentroidReader::TResult TCentroidReader::Read(const std::string& fileName, TYear startYear, std::int32_t threshold)
{
    const std::shared_ptr<TFileSource> file = TFileSource::Open(fileName);
    std::uint64_t delivered = 0; // bytes handed to the line reader
    TLineReader reader(
        [&file, &delivered](char* destination, std::size_t capacity) {
            const std::size_t count = file->Read(destination, capacity);
            delivered += count;
            return count;
        },
        kLineBlock, TFileSource::InterruptOf(file));

    TResult result;
    bool taken = false;
    TMPParser::THooks hooks;
    hooks.TakeSection = [&](TPatches& patches, std::span<const std::string> patchNames) {
        if (file->MayWait())
            return false;
        // The section is read with pread, which leaves the file position to
        // the line reader: it reads on from there if the section is left to it.
        const std::uint64_t sectionStart = delivered - reader.Unread().size();
        const int fd = file->GetDescriptor();
        const TPopulationIndex::TRead read = [&](char* destination, std::size_t capacity, std::uint64_t at) {
            for (;;) {
                const ssize_t count = ::pread(fd, destination, capacity, static_cast<off_t>(sectionStart + at));
                if (count >= 0)
                    return static_cast<std::size_t>(count);
                if (errno != EINTR)
                    throw std::runtime_error(file->ReadError(std::strerror(errno)));
            }
        };

        std::vector<TOrderedSums::TPlace> places;
        places.reserve(patches.GetPatchMap().size());
        std::unordered_map<std::string_view, std::size_t> rankOfName;
        for (const auto& [name, patch] : patches.GetPatchMap()) {
            rankOfName.emplace(name, places.size());
            places.push_back({patch->GetX(), patch->GetY()});
        }
        std::vector<std::size_t> rankOfNumber;
        rankOfNumber.reserve(patchNames.size());
        for (const std::string& name : patchNames)
            rankOfNumber.push_back(rankOfName.at(name));

        const auto index = TPopulationIndex::Scan(read, rankOfNumber, places.size());
        if (!index || std::int64_t{startYear} + static_cast<std::int64_t>(index->GetYearCount()) - 1 >
                          std::numeric_limits<TYear>::max())
            return false;
        const unsigned threads = ThreadCount(places.size());
        TOrderedSums sums(read, *index, std::move(places), threshold, threads,
                          file->ReadError("it changed while it was read"));
        sums.Run(threads);
        result.NumKept = sums.GetNumKept();
        result.Centroids = sums.GetNumKept() > 0 ? sums.GetSums().MakeCentroids(startYear)
                                                 : std::make_unique<TCentroids>("");
        taken = true;
        return true;
    };
    auto patches = TMPParser::LoadMP(reader, startYear, fileName, hooks);
    result.NumPatches = patches->GetNumPatches();
    result.Resolution = patches->GetResolution();
    if (taken) {
        if (threshold <= 0)
            result.NumKept = result.NumPatches;
        return result;
    }
    if (threshold > 0)
        patches = TCentroidTools::CleanPatches(std::move(patches), threshold);
    result.NumKept = patches->GetNumPatches();
    result.Centroids = TCentroidTools::WeightedMeans(*patches);
    return result;
}

} // namespace quorvel
