#pragma once

#include "mp/TLineReader.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvel {

// Reads the lines of an MP file's population blocks, with the population
// of every line that can hold one already converted.
//
// Converting numbers is most of the work of reading a large file, and a line
// can be converted before it is known to which block it belongs. So once
// the input has shown to be large (eight of the worker's chunks read), a
// worker thread reads the rest ahead in large chunks, splits each chunk into
// lines and converts the first word of each, while the calling thread
// matches the lines to blocks. A smaller input, or any input when the system
// refuses another thread, is read on the calling thread alone, in small
// chunks. Lines are handed out in file order.
//
// Memory stays bounded whatever the lines: a line longer than `maxKept`
// bytes is passed over in constant memory, keeping its head and its first
// word.
class TBlockReader {
public:
    struct TLine {
        // The line; of a line longer than maxKept bytes, only its first
        // maxKept + 1 bytes (so a cut line is still longer than maxKept).
        std::string_view text;
        // Whether the line holds a population: at least two characters and
        // a character other than a space.
        bool holdsValue = false;
        // The first space-separated word of the line, converted as atof does.
        double value = 0.0;
        // The line holds a value, but its first word is longer than maxKept
        // bytes and was not kept: `value` is unknown (NaN).
        bool valueTooLong = false;
    };

    // Takes over the rest of `lines`' input (and its interrupt); line
    // numbers continue from it. A source with an interrupt may wait for
    // input: its lines are handed out as they come instead of a chunk at a
    // time.
    explicit TBlockReader(TLineReader& lines, std::size_t chunkSize = std::size_t{1} << 19,
                          std::size_t maxKept = std::size_t{1} << 16);
    // Stops the worker, interrupting a read that waits for input.
    ~TBlockReader();
    TBlockReader(const TBlockReader&) = delete;
    TBlockReader& operator=(const TBlockReader&) = delete;

    // The next line; false at the end of the input. Rethrows an error of the
    // worker (a read error, std::bad_alloc) at the point of the input where
    // it happened.
    bool Next(TLine& line)
    {
        // Inline: it runs once a line.
        if (!current_ || position_ == current_->records.size())
            return NextAfterBatch(line);
        const TRecord& record = current_->records[position_++];
        line.text = std::string_view(current_->text.data.get() + record.offset, record.length);
        line.holdsValue = record.holdsValue;
        line.value = record.value;
        line.valueTooLong = record.valueTooLong;
        ++lineNumber_;
        return true;
    }
    // 1-based number of the line last returned.
    std::uint64_t GetLineNumber() const { return lineNumber_; }
    // Whether a worker thread reads ahead (for tests and benchmarks).
    bool IsThreaded() const { return threaded_; }

    // Converts the first word of a line as Next reports it.
    static void ConvertLine(std::string_view text, TLine& line);

private:
    struct TRecord {
        std::uint32_t offset;
        std::uint32_t length;
        double value;
        bool holdsValue;
        bool valueTooLong;
        bool converted; // value and holdsValue are set
    };
    // A growable byte buffer that, unlike std::vector<char>, does not zero
    // what it is about to overwrite.
    struct TChunk {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
        std::size_t capacity = 0;
        void Reserve(std::size_t wanted);
    };
    struct TBatch {
        TChunk text;
        std::vector<TRecord> records;
        std::size_t converted = 0; // records [0, converted) hold their value
        bool last = false;
        std::exception_ptr error;
    };
    // The batch being matched and those read ahead of it.
    static constexpr std::size_t kBatches = 3;

    // Reads the next chunk into a batch and converts the worker's share of
    // its lines, or all of them; false when there is no more input.
    bool Produce(TBatch& batch, bool convertAll);
    // Passes over the line that starts at `start` of the batch's text and is
    // longer than maxKept_: keeps its head, records it with the value of its
    // first word, and leaves the text after its line feed behind the head.
    void PassOverLongLine(TBatch& batch, std::size_t start);
    // Records a line longer than maxKept_ that is whole in the batch as
    // PassOverLongLine records one that is not.
    void AddLongRecord(TBatch& batch, std::size_t start, std::size_t length);
    // The record of a cut line whose first word is in longWord_.
    void AddCutRecord(TBatch& batch, std::size_t start, bool found, bool tooLong) const;
    static void Convert(TBatch& batch, std::size_t end);
    void StartWorker();
    void RunWorker() noexcept;
    bool NextBatch();
    // Next when the current batch is spent.
    bool NextAfterBatch(TLine& line);
    bool FetchBatch();

    TLineReader::TSource source_;
    TLineReader::TInterrupt interrupt_;
    std::size_t chunkSize_; // the worker's chunk
    std::size_t chunk_;     // the chunk read now
    std::size_t maxKept_;
    TChunk carry_; // the unfinished last line of the chunk before
    std::string longWord_; // the first word of a line being passed over
    bool sourceDone_ = false;
    std::uint64_t consumed_ = 0; // bytes read from the source

    TBatch batches_[kBatches];
    TBatch* current_ = nullptr;
    std::size_t position_ = 0;
    std::uint64_t lineNumber_;
    bool finished_ = false;

    // Shared with the worker: full batches to match, in input order, and
    // spent ones to fill again. Fixed arrays: the worker allocates nothing
    // outside Produce, so every failure of it reaches the calling thread.
    bool threaded_ = false;
    bool workerRefused_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    TBatch* full_[kBatches] = {};
    std::size_t fullBegin_ = 0;
    std::size_t fullCount_ = 0;
    TBatch* spent_[kBatches] = {};
    std::size_t spentCount_ = 0;
    bool stopping_ = false;
    bool workerDone_ = false;
    std::exception_ptr workerError_;
    std::thread worker_;
};

} // namespace quorvel
