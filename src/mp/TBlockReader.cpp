#include "mp/TBlockReader.h"

#include "mp/TTextToNumber.h"
#include "mp/TWorkerThread.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quorvel {

namespace {
// Chunks read on the calling thread before the input has shown to be large
// enough for a worker: their size, and how many chunks of the worker's size
// they add up to. A worker and its buffers cost about as much as reading a
// few megabytes takes.
constexpr std::size_t kCalleeChunk = std::size_t{1} << 16;
constexpr std::size_t kReadHereChunks = 8;
// Offsets in a batch are 32 bits.
constexpr std::size_t kMaxChunk = std::size_t{1} << 28;
std::uint32_t Narrow(std::size_t offset)
{
    return static_cast<std::uint32_t>(offset);
}
// The share of each chunk's lines that the worker converts. The worker also
// reads the input and splits it into lines, so the calling thread converts
// the larger part; measured on both cores of a large file.
constexpr double kWorkerShare = 0.4;

// The first space-separated word of a line seen piece by piece, as
// TBlockReader::ConvertLine reads it from a whole line. A carriage return
// directly before the line feed is no part of the line, even when the feed
// comes in the next piece.
class TFirstWord {
public:
    TFirstWord(std::string& word, std::size_t maxKept) : word_(word), maxKept_(maxKept) { word_.clear(); }

    // `piece` continues the line; with `endsLine`, the line feed follows it.
    void Feed(std::string_view piece, bool endsLine)
    {
        if (pendingReturn_) {
            pendingReturn_ = false;
            if (!(endsLine && piece.empty()))
                Scan("\r");
        }
        if (!piece.empty() && piece.back() == '\r') {
            piece.remove_suffix(1);
            pendingReturn_ = !endsLine;
        }
        Scan(piece);
    }
    // The input ends without a line feed: a last carriage return is kept,
    // as in any last line without a line feed.
    void End()
    {
        if (pendingReturn_)
            Scan("\r");
        pendingReturn_ = false;
    }
    bool Found() const { return started_; }
    bool TooLong() const { return tooLong_; }

private:
    void Scan(std::string_view piece)
    {
        std::size_t i = 0;
        if (!started_) {
            while (i < piece.size() && piece[i] == ' ')
                ++i;
            if (i == piece.size())
                return;
            started_ = true;
        }
        if (ended_)
            return;
        const std::size_t space = piece.find(' ', i);
        const std::size_t end = space == std::string_view::npos ? piece.size() : space;
        const std::size_t room = maxKept_ - word_.size();
        if (end - i > room) {
            tooLong_ = ended_ = true;
            return;
        }
        word_.append(piece.substr(i, end - i));
        ended_ = space != std::string_view::npos;
    }

    std::string& word_;
    std::size_t maxKept_;
    bool pendingReturn_ = false;
    bool started_ = false; // a non-space was seen: the word has begun
    bool ended_ = false;   // the word is complete (or too long)
    bool tooLong_ = false;
};
// The first line feed in [from, end), or null: memchr, inline for the
// short lines of the blocks, where a call costs more than the search.
inline const char* FindLineFeed(const char* from, const char* end)
{
#ifdef __SSE2__
    const __m128i feeds = _mm_set1_epi8('\n');
    for (; end - from >= 16; from += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feeds)));
        if (found != 0)
            return from + std::countr_zero(found);
    }
    for (; from != end; ++from)
        if (*from == '\n')
            return from;
    return nullptr;
#else
    return static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
#endif
}
} // namespace

TBlockReader::TBlockReader(TLineReader& lines, std::size_t chunkSize, std::size_t maxKept)
    : chunkSize_(std::clamp<std::size_t>(chunkSize, 1, kMaxChunk)),
      chunk_(std::min(chunkSize_, kCalleeChunk)),
      maxKept_(std::clamp<std::size_t>(maxKept, 1, kMaxChunk)),
      lineNumber_(lines.GetLineNumber())
{
    // With room for the first chunk after them, the bytes read ahead become
    // the first batch's text without another copy (see Produce).
    const std::string_view unread = lines.Unread();
    if (!unread.empty()) {
        carry_.Reserve(unread.size() + 2 * chunk_);
        std::memcpy(carry_.data.get(), unread.data(), unread.size());
        carry_.size = unread.size();
    }
    lines.DropUnread();
    sourceDone_ = lines.IsSourceExhausted();
    interrupt_ = lines.GetInterrupt();
    source_ = lines.TakeSource();
}

TBlockReader::~TBlockReader()
{
    if (!worker_.joinable())
        return;
    bool waiting = false;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting = !workerDone_;
    }
    changed_.notify_all();
    // The worker may be blocked in a read that only the input's writer could
    // end: wake it, so that an error is reported at once.
    if (waiting && interrupt_) {
        try {
            interrupt_();
        } catch (...) {
            // Nothing to report: the worker ends at its next read regardless.
        }
    }
    worker_.join();
}

namespace {
// ConvertLine's value and holdsValue; inline here, since every line of the
// blocks goes through it.
inline void ConvertText(std::string_view text, double& value, bool& holdsValue)
{
    value = 0.0;
    std::size_t length = 0;
    holdsValue = TTextToNumber::IsZeroWord(text, length); // most lines of most blocks
    if (holdsValue || text.size() <= 1)
        return;
    std::size_t start = 0;
    while (start < text.size() && text[start] == ' ')
        ++start;
    if (start == text.size())
        return;
    holdsValue = true;
    const std::string_view rest = text.substr(start);
    if (TTextToNumber::ConvertPlainWord(rest, value, length))
        return;
    const auto* space = static_cast<const char*>(std::memchr(rest.data(), ' ', rest.size()));
    length = space ? static_cast<std::size_t>(space - rest.data()) : rest.size();
    value = TTextToNumber::ToDouble(rest.substr(0, length));
}
} // namespace

void TBlockReader::ConvertLine(std::string_view text, TLine& line)
{
    line.text = text;
    line.valueTooLong = false;
    ConvertText(text, line.value, line.holdsValue);
}

void TBlockReader::TChunk::Reserve(std::size_t wanted)
{
    if (wanted <= capacity)
        return;
    std::size_t grown = capacity == 0 ? wanted : capacity;
    while (grown < wanted)
        grown *= 2;
    auto bigger = std::make_unique_for_overwrite<char[]>(grown);
    if (size > 0)
        std::memcpy(bigger.get(), data.get(), size);
    data = std::move(bigger);
    capacity = grown;
}

void TBlockReader::AddCutRecord(TBatch& batch, std::size_t start, bool found, bool tooLong) const
{
    double value = 0.0;
    if (found)
        value = tooLong ? std::numeric_limits<double>::quiet_NaN() : TTextToNumber::ToDouble(longWord_);
    batch.records.push_back({Narrow(start), Narrow(maxKept_ + 1), value, found, found && tooLong, true});
}

void TBlockReader::AddLongRecord(TBatch& batch, std::size_t start, std::size_t length)
{
    TFirstWord word(longWord_, maxKept_);
    word.Feed(std::string_view(batch.text.data.get() + start, length), false);
    word.End();
    AddCutRecord(batch, start, word.Found(), word.TooLong());
}

void TBlockReader::PassOverLongLine(TBatch& batch, std::size_t start)
{
    TChunk& text = batch.text;
    TFirstWord word(longWord_, maxKept_);
    word.Feed(std::string_view(text.data.get() + start, text.size - start), false);
    text.size = start + maxKept_ + 1;
    // Each piece is read behind the head, scanned and let go.
    for (;;) {
        text.Reserve(text.size + chunk_);
        char* const piece = text.data.get() + text.size;
        const std::size_t count = source_(piece, chunk_);
        if (count == 0) {
            sourceDone_ = true;
            word.End();
            AddCutRecord(batch, start, word.Found(), word.TooLong());
            return;
        }
        const auto* feed = static_cast<const char*>(std::memchr(piece, '\n', count));
        if (!feed) {
            word.Feed(std::string_view(piece, count), false);
            continue;
        }
        word.Feed(std::string_view(piece, static_cast<std::size_t>(feed - piece)), true);
        AddCutRecord(batch, start, word.Found(), word.TooLong());
        const std::size_t rest = count - static_cast<std::size_t>(feed + 1 - piece);
        std::memmove(piece, feed + 1, rest);
        text.size += rest;
        return;
    }
}

bool TBlockReader::Produce(TBatch& batch, bool convertAll)
{
    // A line converted as soon as it is split off is still in the cache.
    const auto record = [&batch, convertAll](std::size_t start, std::size_t length) {
        TRecord line{Narrow(start), Narrow(length), 0.0, false, false, convertAll};
        if (convertAll)
            ConvertText(std::string_view(batch.text.data.get() + start, length), line.value, line.holdsValue);
        batch.records.push_back(line);
    };
    TChunk& text = batch.text;
    text.size = 0;
    if (carry_.capacity >= carry_.size + 2 * chunk_ && carry_.capacity >= text.capacity) {
        std::swap(text, carry_); // a large carry is used where it is
    } else {
        text.Reserve(carry_.size + 2 * chunk_);
        if (carry_.size > 0)
            std::memcpy(text.data.get(), carry_.data.get(), carry_.size);
        text.size = carry_.size;
    }
    carry_.size = 0;
    batch.records.clear();
    // Room for lines of eight bytes on average, so that the vector seldom
    // grows (and moves) while the chunk is split.
    batch.records.reserve(chunk_ / 8 + 16);
    batch.converted = 0;
    batch.last = false;

    // Split off whole lines and read on until the chunk holds a line past its
    // first chunk_ bytes or the input ends; the unfinished last line is
    // carried over to the next chunk.
    std::size_t start = 0;    // the first byte of the line not yet recorded
    std::size_t searched = 0; // bytes from `start` on known to hold no line feed
    // From a source that may wait (a pipe), a short read means no more input
    // is there yet: what there is goes out rather than wait for the writer,
    // lines already here included. Other sources fill the chunk.
    const bool mayWait = static_cast<bool>(interrupt_);
    bool shortRead = mayWait;
    for (;;) {
        const char* const base = text.data.get();
        while (const char* feed = FindLineFeed(base + start + searched, base + text.size)) {
            std::size_t length = static_cast<std::size_t>(feed - (base + start));
            const std::size_t next = start + length + 1;
            if (length > 0 && base[start + length - 1] == '\r')
                --length;
            if (length > maxKept_)
                AddLongRecord(batch, start, length);
            else
                record(start, length);
            start = next;
            searched = 0;
        }
        searched = text.size - start;
        // One byte more may be a carriage return that belongs to no line.
        if (searched > maxKept_ + 1) {
            PassOverLongLine(batch, start);
            start += maxKept_ + 1;
            searched = 0;
            continue;
        }
        if (sourceDone_ || (!batch.records.empty() && (text.size >= chunk_ || shortRead)))
            break;
        text.Reserve(text.size + chunk_);
        const std::size_t count = source_(text.data.get() + text.size, chunk_);
        text.size += count;
        consumed_ += count;
        shortRead = mayWait && count < chunk_;
        if (count == 0)
            sourceDone_ = true;
    }

    if (sourceDone_) {
        // The last line has no line feed.
        const std::size_t length = text.size - start;
        if (length > maxKept_)
            AddLongRecord(batch, start, length);
        else if (length > 0)
            record(start, length);
        batch.last = true;
        if (batch.records.empty())
            return false;
    } else if (start < text.size) {
        carry_.Reserve(text.size - start);
        std::memcpy(carry_.data.get(), text.data.get() + start, text.size - start);
        carry_.size = text.size - start;
    }
    if (convertAll)
        batch.converted = batch.records.size();
    else
        Convert(batch, static_cast<std::size_t>(static_cast<double>(batch.records.size()) * kWorkerShare));
    return true;
}

void TBlockReader::Convert(TBatch& batch, std::size_t end)
{
    const char* const text = batch.text.data.get();
    for (std::size_t i = batch.converted; i < end; ++i) {
        TRecord& record = batch.records[i];
        if (record.converted)
            continue;
        ConvertText(std::string_view(text + record.offset, record.length), record.value, record.holdsValue);
        record.converted = true;
    }
    batch.converted = std::max(batch.converted, end);
}

void TBlockReader::StartWorker()
{
    {
        std::lock_guard lock(mutex_);
        for (TBatch& batch : batches_)
            if (&batch != current_)
                spent_[spentCount_++] = &batch;
    }
    // The worker reads large chunks: it pays off on a large input.
    const std::size_t calleeChunk = chunk_;
    chunk_ = chunkSize_;
    try {
        worker_ = std::thread([this] { RunWorker(); });
        threaded_ = true;
    } catch (const std::system_error&) {
        // No thread to be had (a process or memory limit): read on this one.
    } catch (const std::bad_alloc&) {
    }
    if (!threaded_) {
        chunk_ = calleeChunk;
        workerRefused_ = true;
    }
}

void TBlockReader::RunWorker() noexcept
{
    TWorkerThread::Prepare();
    try {
        for (;;) {
            TBatch* batch = nullptr;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || spentCount_ > 0; });
                if (stopping_)
                    break;
                batch = spent_[--spentCount_];
            }
            batch->error = nullptr;
            try {
                Produce(*batch, false);
            } catch (...) {
                batch->error = std::current_exception();
                batch->last = true;
            }
            const bool last = batch->last;
            {
                std::lock_guard lock(mutex_);
                full_[(fullBegin_ + fullCount_++) % kBatches] = batch;
            }
            changed_.notify_all();
            if (last)
                break;
        }
    } catch (...) {
        // Only the synchronisation itself could get here; the reader must
        // not wait for a worker that is gone.
        std::lock_guard lock(mutex_);
        workerError_ = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        workerDone_ = true;
    }
    changed_.notify_all();
}

bool TBlockReader::NextBatch()
{
    if (finished_)
        return false;
    try {
        return FetchBatch();
    } catch (...) {
        // Nothing of a failed batch is handed out, and nothing after it.
        finished_ = true;
        if (current_)
            current_->records.clear();
        position_ = 0;
        throw;
    }
}

bool TBlockReader::FetchBatch()
{
    if (!threaded_) {
        // Until the input has shown to be large, it is read here in small
        // chunks: buffers that stay in the cache, and no thread to start.
        if (!current_)
            current_ = &batches_[0];
        Produce(*current_, true);
        finished_ = current_->last;
        if (!finished_ && !workerRefused_ && consumed_ >= kReadHereChunks * chunkSize_)
            StartWorker();
    } else if (threaded_) {
        std::unique_lock lock(mutex_);
        spent_[spentCount_++] = current_;
        current_ = nullptr;
        changed_.notify_all();
        changed_.wait(lock, [this] { return fullCount_ > 0 || workerDone_; });
        if (fullCount_ == 0) {
            finished_ = true;
            if (workerError_) // lost: the worker could not hand over a batch
                std::rethrow_exception(workerError_);
            return false;
        }
        current_ = full_[fullBegin_];
        fullBegin_ = (fullBegin_ + 1) % kBatches;
        --fullCount_;
        lock.unlock();
        changed_.notify_all();
        finished_ = current_->last;
        if (current_->error)
            std::rethrow_exception(current_->error);
    }
    position_ = 0;
    Convert(*current_, current_->records.size());
    return true;
}

bool TBlockReader::NextAfterBatch(TLine& line)
{
    do {
        if (!NextBatch())
            return false;
    } while (position_ == current_->records.size());
    return Next(line);
}

} // namespace quorvel
