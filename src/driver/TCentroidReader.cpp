#include "driver/TCentroidReader.h"

#include "analysis/TCentroidTools.h"
#include "analysis/TWeightedSums.h"
#include "mp/TFileSource.h"
#include "mp/TLineReader.h"
#include "mp/TMPParser.h"
#include "mp/TPopulationIndex.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

// The line reader's block, as TMPParser::LoadMP reads a file.
constexpr std::size_t kLineBlock = std::size_t{1} << 16;
// Threads that read blocks: more than a few only wait for memory.
constexpr unsigned kMaxThreads = 8;
// A thread takes this many blocks at a time, so that threads seldom meet at
// the lock; it may read two such batches ahead of the block added last,
// unless their populations would take more memory than kMaxSlotBytes.
constexpr std::size_t kBatch = 8;
constexpr std::size_t kSlotsPerThread = 2 * kBatch;
constexpr std::size_t kMaxSlotBytes = std::size_t{64} << 20;
// Blocks are read in pieces of this size.
constexpr std::size_t kPiece = std::size_t{1} << 20;

// A block holds a population below 0: the general reader reports it with
// its line.
struct TNegativePopulation {};

// Indexes the population section on the calling thread and meanwhile reads
// the blocks it has found, in name order, on the others; once the index is
// complete the calling thread reads blocks as well. Each block's
// populations are added to the sums in name order: a block read ahead waits
// in a slot until every block before it is added, and a thread that would
// run further ahead waits.
class TOrderedSums {
public:
    struct TPlace {
        double x;
        double y;
    };

    TOrderedSums(const TPopulationIndex::TRead& read, std::vector<TPlace> places, std::int32_t threshold,
                 std::string changedMessage)
        : read_(read), places_(std::move(places)), threshold_(threshold), index_(places_.size()),
          known_(places_.size(), 0), changedMessage_(std::move(changedMessage))
    {
    }
    ~TOrderedSums() { Stop(); }
    TOrderedSums(const TOrderedSums&) = delete;
    TOrderedSums& operator=(const TOrderedSums&) = delete;

    // False when the section is not plain (see TPopulationIndex): nothing
    // is summed then. Rethrows the first error of any thread.
    bool Run(std::span<const std::size_t> rankOfNumber, TYear startYear, unsigned threads)
    {
        for (unsigned i = 1; i < threads; ++i) {
            try {
                helpers_.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break; // no more threads to be had: the ones there do the work
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        TPopulationIndex::TListener listener;
        listener.Years = [this] {
            std::lock_guard lock(mutex_);
            yearsKnown_ = true;
            changed_.notify_all();
        };
        listener.Block = [this](std::size_t rank) {
            std::lock_guard lock(mutex_);
            known_[rank] = 1;
            if (waiting_ > 0 && rank >= next_ && rank < next_ + kBatch)
                changed_.notify_all();
        };
        bool plain = false;
        try {
            // The years must fit in a year, as TMPParser requires.
            plain = index_.Scan(read_, rankOfNumber, listener) &&
                    std::int64_t{startYear} + static_cast<std::int64_t>(index_.GetYearCount()) - 1 <=
                        std::numeric_limits<TYear>::max();
        } catch (...) {
            Fail();
        }
        {
            std::lock_guard lock(mutex_);
            scanned_ = true;
            abandoned_ = !plain;
            changed_.notify_all();
        }
        if (plain)
            Work();
        Stop();
        if (error_) {
            try {
                std::rethrow_exception(error_);
            } catch (const TNegativePopulation&) {
                return false;
            }
        }
        return plain;
    }

    const TWeightedSums& GetSums() const { return *sums_; }
    std::int32_t GetNumKept() const { return kept_; }

private:
    struct TSlot {
        std::vector<double> values;
        bool keep = false;
        bool ready = false;
    };

    void Stop()
    {
        {
            std::lock_guard lock(mutex_);
            if (!scanned_) {
                scanned_ = true;
                abandoned_ = true;
            }
        }
        changed_.notify_all();
        for (std::thread& helper : helpers_)
            helper.join();
        helpers_.clear();
    }

    // Room for the populations, once the number of years is known; on the
    // first thread that needs it.
    void Prepare()
    {
        if (sums_)
            return;
        const std::size_t years = index_.GetYearCount();
        const std::size_t threads = helpers_.size() + 1;
        std::size_t slots = std::clamp<std::size_t>(kMaxSlotBytes / (years * sizeof(double)), threads,
                                                    threads * kSlotsPerThread);
        slots_.resize(std::min(slots, places_.size()));
        for (TSlot& slot : slots_)
            slot.values.resize(years);
        sums_.emplace(years);
    }

    bool Stopped() const { return error_ || abandoned_; }

    // Blocks from next_ on that a thread may take now: known to the index,
    // with a free slot each; at most kBatch.
    std::size_t Available() const
    {
        if (!yearsKnown_)
            return 0;
        std::size_t count = 0;
        const std::size_t room = sums_ ? added_ + slots_.size() - next_ : kBatch;
        while (count < kBatch && count < room && next_ + count < places_.size() && known_[next_ + count])
            ++count;
        return count;
    }

    void Work() noexcept
    {
        std::unique_ptr<char[]> text; // a piece of a block, and the line it cuts
        for (;;) {
            std::size_t first = 0, count = 0;
            try {
                std::unique_lock lock(mutex_);
                ++waiting_;
                changed_.wait(lock, [this] { return Stopped() || next_ == places_.size() || Available() > 0; });
                --waiting_;
                if (Stopped() || next_ == places_.size())
                    return;
                Prepare();
                count = Available();
                if (count == 0)
                    continue;
                first = next_;
                next_ += count;
            } catch (...) {
                Fail();
                return;
            }
            try {
                for (std::size_t block = first; block < first + count; ++block)
                    Read(block, slots_[block % slots_.size()], text);
            } catch (...) {
                Fail();
                return;
            }
            std::unique_lock lock(mutex_);
            for (std::size_t block = first; block < first + count; ++block)
                slots_[block % slots_.size()].ready = true;
            if (adding_)
                continue; // the thread that adds takes these blocks in turn
            adding_ = true;
            while (!error_ && added_ < places_.size() && slots_[added_ % slots_.size()].ready) {
                // Every ready block from added_ on, added without the lock.
                std::size_t end = added_;
                while (end < places_.size() && end < added_ + slots_.size() && slots_[end % slots_.size()].ready)
                    ++end;
                lock.unlock();
                for (std::size_t block = added_; block < end; ++block) {
                    const TSlot& slot = slots_[block % slots_.size()];
                    if (slot.keep) {
                        sums_->Add(places_[block].x, places_[block].y, 0, slot.values);
                        ++kept_;
                    }
                }
                lock.lock();
                for (std::size_t block = added_; block < end; ++block)
                    slots_[block % slots_.size()].ready = false;
                added_ = end;
                if (waiting_ > 0)
                    changed_.notify_all();
            }
            adding_ = false;
        }
    }

    // Reads a block in pieces of whole lines, so that a long one (a model
    // of a million years) takes no copy of its text.
    void Read(std::size_t block, TSlot& slot, std::unique_ptr<char[]>& buffer)
    {
        const TPopulationIndex::TBlock& place = index_.GetBlock(block);
        // Lines of a block are at most 64 KiB, and a carriage return.
        constexpr std::size_t kBuffer = kPiece + (std::size_t{1} << 16) + 2;
        if (!buffer)
            buffer = std::make_unique_for_overwrite<char[]>(kBuffer);
        char* const text = buffer.get();
        std::size_t filled = 0;
        std::size_t held = 0;
        for (std::uint64_t at = place.begin; at < place.end;) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, place.end - at));
            const std::size_t count = read_(text + held, want, at);
            if (count == 0)
                break;
            at += count;
            const std::size_t size = held + count;
            std::size_t whole = size;
            if (at < place.end) {
                const auto* last = static_cast<const char*>(::memrchr(text, '\n', size));
                whole = last ? static_cast<std::size_t>(last + 1 - text) : 0;
            }
            filled += TPopulationIndex::ReadValues(std::string_view(text, whole),
                                                   std::span<double>(slot.values).subspan(filled));
            held = size - whole;
            if (held > kBuffer - kPiece)
                break; // a line longer than the index let pass: the file changed
            std::memmove(text, text + whole, held);
        }
        if (filled != slot.values.size())
            throw std::runtime_error(changedMessage_);
        // The sign bits first, in a loop that vectorises; only a block with
        // one set (-0 and NaN too) is searched. NaN passes, as in the
        // general reader.
        std::uint64_t bits = 0;
        for (const double value : slot.values)
            bits |= std::bit_cast<std::uint64_t>(value);
        if ((bits >> 63) != 0 &&
            std::any_of(slot.values.begin(), slot.values.end(), [](double value) { return value < 0.0; }))
            throw TNegativePopulation();
        slot.keep = threshold_ <= 0 || TCentroidTools::PassesCleaning(slot.values, threshold_);
    }

    void Fail()
    {
        std::lock_guard lock(mutex_);
        if (!error_)
            error_ = std::current_exception();
        changed_.notify_all();
    }

    const TPopulationIndex::TRead& read_;
    std::vector<TPlace> places_; // by place in name order
    std::int32_t threshold_;
    TPopulationIndex index_;
    std::vector<char> known_; // by place: the index holds the block
    std::string changedMessage_; // when a block no longer holds its lines
    std::optional<TWeightedSums> sums_;
    std::int32_t kept_ = 0;
    std::vector<TSlot> slots_;
    std::vector<std::thread> helpers_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool yearsKnown_ = false;
    bool scanned_ = false;   // the index is complete, or abandoned
    bool abandoned_ = false; // the section is not plain: stop
    std::size_t next_ = 0;   // the next block to read
    std::size_t added_ = 0;  // blocks added to the sums (or dropped)
    bool adding_ = false;
    unsigned waiting_ = 0; // threads waiting for blocks
    std::exception_ptr error_;
};

unsigned ThreadCount(std::size_t blocks)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<std::size_t>({cores, kMaxThreads, std::max<std::size_t>(1, blocks)}));
}

} // namespace

TCentroidReader::TResult TCentroidReader::Read(const std::string& fileName, TYear startYear, std::int32_t threshold,
                                               std::uint64_t indexFrom)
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
        if (file->MayWait() || patches.GetNumPatches() == 0)
            return false;
        // The section is read with pread, which leaves the file position to
        // the line reader: it reads on from there if the section is left to it.
        const std::uint64_t sectionStart = delivered - reader.Unread().size();
        const int fd = file->GetDescriptor();
        struct stat status {};
        if (::fstat(fd, &status) != 0 || static_cast<std::uint64_t>(status.st_size) < sectionStart + indexFrom)
            return false;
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

        const unsigned threads = ThreadCount(places.size());
        TOrderedSums sums(read, std::move(places), threshold, file->ReadError("it changed while it was read"));
        // Sums that overflowed want the scaled sums of the loaded model.
        if (!sums.Run(rankOfNumber, startYear, threads) || !sums.GetSums().AllFinite())
            return false;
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
        result.Indexed = true;
        result.HasYears = true;
        if (threshold <= 0)
            result.NumKept = result.NumPatches;
        return result;
    }
    const auto& map = patches->GetPatchMap();
    result.HasYears = std::any_of(map.begin(), map.end(), [](const auto& entry) { return entry.second->GetNumYears() > 0; });
    if (threshold > 0)
        patches = TCentroidTools::CleanPatches(std::move(patches), threshold);
    result.NumKept = patches->GetNumPatches();
    result.Centroids = TCentroidTools::WeightedMeans(*patches);
    return result;
}

} // namespace quorvel
