// BlockEncoder on standard threads: workers take the jobs in order, code
// each into memory, and the writer takes the results in order. A worker
// does not start a job far ahead of the one the writer waits for, so the
// coded streams held at once stay few.
#include "archive/block_encoder.h"

#include <string.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "archive/archive_writer.h"
#include "archive/code_ranges.h"
#include "archive/x64_filter_encoder.h"
#include "lzma/x64_filter.h"

namespace {

const size_t kWindowSize = 1 << 20;
const size_t kSamplePieces = 4;
const size_t kSamplePiece = 256 * 1024;

class MemoryOutput : public PackOutput {
 public:
  void Write(const void* data, size_t n) override {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    Bytes.insert(Bytes.end(), bytes, bytes + n);
  }
  std::vector<unsigned char> Bytes;
};

}  // namespace

class BlockEncoder::Pool {
 public:
  Pool(const std::vector<uint32_t>& fileSizes, const std::vector<BlockJob>& jobs,
       PackContentSource& source, unsigned threads)
      : sizes_(fileSizes), jobs_(jobs), source_(source), results_(jobs.size()),
        done_(jobs.size(), false), ahead_(2 * std::max(threads, 1u)) {
    const unsigned count = std::max(1u, std::min<unsigned>(threads, unsigned(jobs.size())));
    try {
      for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
    } catch (...) {
      Stop();
      throw;
    }
  }

  ~Pool() { Stop(); }

  EncodedBlock Take(size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    taken_ = index;
    changed_.notify_all();
    changed_.wait(lock, [&] { return done_[index] || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    EncodedBlock block = std::move(results_[index]);
    taken_ = index + 1;
    changed_.notify_all();
    return block;
  }

  void Read(size_t file, uint64_t offset, void* buffer, size_t n) {
    std::lock_guard<std::mutex> lock(readMutex_);
    source_.Read(file, offset, buffer, n);
  }

 private:
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

  void Work() {
    for (;;) {
      size_t index;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] {
          return stopping_ || failure_ || next_ >= jobs_.size() || next_ < taken_ + ahead_;
        });
        if (stopping_ || failure_ || next_ >= jobs_.size()) return;
        index = next_++;
      }
      try {
        EncodedBlock block = Encode(jobs_[index]);
        std::lock_guard<std::mutex> lock(mutex_);
        results_[index] = std::move(block);
        done_[index] = true;
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
      }
      changed_.notify_all();
    }
  }

  bool Abandoned() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_ || failure_;
  }

  // Reads n bytes at offset of the job's block (its files' concatenation).
  void ReadBlock(const BlockJob& job, uint64_t offset, unsigned char* out, size_t n) {
    size_t file = job.FirstFile;
    while (n > 0) {
      if (offset >= sizes_[file]) {
        offset -= sizes_[file++];
        continue;
      }
      const size_t take = static_cast<size_t>(std::min<uint64_t>(n, sizes_[file] - offset));
      Read(file, offset, out, take);
      out += take;
      n -= take;
      offset += take;
    }
  }

  // Whether the job's choice or one of its alternatives has the x64 filter.
  static bool TriesX64(const BlockJob& job) {
    return job.Choice.X64 || std::any_of(job.Alternatives.begin(), job.Alternatives.end(),
                                         [](const CompressionChoice& c) { return c.X64; });
  }

  // The code ranges of the job's block: those of its PE files.
  std::vector<unsigned char> CodeRanges(const BlockJob& job) {
    std::vector<CodeRange> ranges;
    std::vector<unsigned char> head(kPeHeadSize);
    uint64_t base = 0;
    for (size_t file = job.FirstFile; file < job.FirstFile + job.FileCount; ++file) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(head.size(), sizes_[file]));
      Read(file, 0, head.data(), n);
      AddPeCodeRanges(head.data(), n, sizes_[file], base, ranges);
      base += sizes_[file];
    }
    return CodeRangeTable(ranges, job.Size);
  }

  // The choice among the job's that codes a sample of the block smallest;
  // the x64 filter converts within the code ranges (all of it without).
  CompressionChoice Choose(const BlockJob& job, const std::vector<unsigned char>& ranges) {
    if (job.Alternatives.empty()) return job.Choice;
    std::vector<unsigned char> sample;
    std::vector<unsigned char> sampleRanges = ranges;
    if (job.Size <= kSamplePieces * kSamplePiece) {
      sample.resize(static_cast<size_t>(job.Size));
      ReadBlock(job, 0, sample.data(), sample.size());
    } else {
      sample.resize(kSamplePieces * kSamplePiece);
      std::vector<uint64_t> offsets;
      for (size_t k = 0; k < kSamplePieces; ++k) {
        offsets.push_back((job.Size - kSamplePiece) * k / (kSamplePieces - 1));
        ReadBlock(job, offsets.back(), &sample[k * kSamplePiece], kSamplePiece);
      }
      if (!ranges.empty()) sampleRanges = SampleRangeTable(ranges, offsets, kSamplePiece);
    }
    // The sample as the x64 filter leaves it: whole without code ranges,
    // else within those that fall in it (none may).
    std::vector<unsigned char> filtered;
    if (TriesX64(job)) {
      filtered = sample;
      if (ranges.empty())
        X64FilterEncode(filtered.data(), filtered.size());
      else if (!sampleRanges.empty())
        X64FilterEncode(filtered.data(), filtered.size(), &sampleRanges[4],
                        LoadLE32(sampleRanges.data()));
    }
    auto size = [&](const CompressionChoice& choice) {
      const std::vector<unsigned char>& bytes = choice.X64 ? filtered : sample;
      return CompressedSize(choice, bytes.data(), bytes.size());
    };
    CompressionChoice best = job.Choice;
    uint64_t smallest = size(best);
    for (const CompressionChoice& other : job.Alternatives) {
      if (Abandoned()) throw std::runtime_error("coding stopped");
      const uint64_t n = size(other);
      if (n < smallest) {
        smallest = n;
        best = other;
      }
    }
    return best;
  }

  EncodedBlock Encode(const BlockJob& job) {
    const std::vector<unsigned char> ranges =
        TriesX64(job) ? CodeRanges(job) : std::vector<unsigned char>();
    const CompressionChoice choice = Choose(job, ranges);
    const bool inRanges = choice.X64 && !ranges.empty();
    MemoryOutput output;
    // With code ranges, the stream starts with their table.
    if (inRanges) output.Write(ranges.data(), ranges.size());
    StreamCompressor compressor(choice, job.Size, output);
    // The block streams through a window; with the x64 filter, the few bytes
    // it holds back start the next window, and stay as they are at the end.
    X64Filter filter;
    X64FilterInit(&filter, job.Size);
    if (inRanges) X64FilterSetRanges(&filter, &ranges[4], LoadLE32(ranges.data()));
    std::vector<unsigned char> window(kWindowSize + kX64FilterWindow);
    size_t held = 0;
    for (uint64_t offset = 0; offset < job.Size;) {
      if (Abandoned()) throw std::runtime_error("coding stopped");
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kWindowSize, job.Size - offset));
      ReadBlock(job, offset, window.data() + held, n);
      offset += n;
      size_t ready = held + n;
      if (choice.X64) {
        const size_t filtered = X64FilterRun(&filter, window.data(), ready, true);
        if (offset < job.Size) ready = filtered;  // at the end the rest stays as it is
      }
      compressor.Write(window.data(), ready);
      held = held + n - ready;
      memmove(window.data(), window.data() + ready, held);
    }
    compressor.Finish();
    EncodedBlock block;
    block.Bytes = std::move(output.Bytes);
    block.Properties = compressor.Properties();
    block.Dictionary = compressor.Dictionary();
    block.X86 = choice.X86;
    block.X64 = choice.X64;
    block.X64Code = inRanges;
    return block;
  }

  const std::vector<uint32_t>& sizes_;
  const std::vector<BlockJob>& jobs_;
  PackContentSource& source_;
  std::mutex readMutex_;  // the source is read by one thread at a time
  std::mutex mutex_;      // everything below
  std::condition_variable changed_;
  std::vector<EncodedBlock> results_;
  std::vector<bool> done_;
  size_t next_ = 0;       // the next job a worker takes
  size_t taken_ = 0;      // the job the writer waits for or takes next
  const size_t ahead_;    // how far past it a worker may start a job
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> workers_;
};

bool BlockEncoder::Available() { return StreamCompressor::Available(); }

BlockEncoder::BlockEncoder(const std::vector<uint32_t>& fileSizes,
                           const std::vector<BlockJob>& jobs, PackContentSource& source,
                           unsigned threads)
    : pool_(new Pool(fileSizes, jobs, source, threads)) {}

BlockEncoder::~BlockEncoder() {}

EncodedBlock BlockEncoder::Take(size_t index) { return pool_->Take(index); }

void BlockEncoder::Read(size_t file, uint64_t offset, void* buffer, size_t n) {
  pool_->Read(file, offset, buffer, n);
}
