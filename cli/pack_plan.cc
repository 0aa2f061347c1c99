// PackPlan: classifying the files, ordering them, cutting them into blocks.
#include "cli/pack_plan.h"

#include <math.h>

#include <algorithm>

#include "archive/stream_compressor.h"
#include "cli/platform/source_entry.h"
#include "cli/source_tree.h"

namespace {

// Files from this size on are sampled for whether they compress; smaller
// ones cost little either way and go with the rest.
const uint64_t kSampledFileSize = 128 * 1024;
const size_t kSampleSize = 64 * 1024;
const int kSamples = 2;
// A sample whose bytes are this close to uniform (bits per byte) is tried
// with the fastest level; if that saves under 2%, the file is stored.
const double kDenseEntropy = 7.5;
const double kIncompressibleRatio = 0.98;
// A group is cut into blocks of at most this many dictionaries: past that,
// a cut loses only matches the dictionary could still reach across it.
const uint64_t kDictionariesPerBlock = 4;

double Entropy(const unsigned char* data, size_t n) {
  size_t counts[256] = {};
  for (size_t i = 0; i < n; ++i) ++counts[data[i]];
  double bits = 0;
  for (size_t c : counts) {
    if (c == 0) continue;
    const double p = static_cast<double>(c) / static_cast<double>(n);
    bits -= p * log2(p);
  }
  return bits;
}

bool SampleCompresses(const unsigned char* data, size_t n) {
  if (Entropy(data, n) < kDenseEntropy) return true;
  return static_cast<double>(CompressedSampleSize(data, n)) < kIncompressibleRatio * n;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The level's dictionary, as liblzma's presets have it.
uint64_t LevelDictionary(uint32_t level) {
  static const uint32_t kMiB[10] = {0, 1, 2, 4, 4, 8, 8, 16, 32, 64};
  return level == 0 ? 256 * 1024 : uint64_t{kMiB[level]} << 20;
}

struct Group {
  std::vector<size_t> files;
  bool stored = false;
  CompressionChoice choice;
  std::vector<CompressionChoice> alternatives;
};

// Cuts a group into blocks of at most the given size (a larger single file
// makes a block of its own), as even as file boundaries allow.
void CutGroup(const SourceTree& tree, const Group& group, uint64_t limit, PackPlan& plan) {
  if (group.files.empty()) return;
  uint64_t total = 0;
  for (size_t i : group.files) total += tree.Files()[i].Entry.DataSize;
  const uint64_t parts = std::max<uint64_t>(1, total / limit + (total % limit != 0));
  const uint64_t target = (total + parts - 1) / parts;
  BlockPlan block;
  block.Stored = group.stored || total == 0;
  block.Choice = group.choice;
  block.Alternatives = group.alternatives;
  uint64_t inBlock = 0;
  for (size_t i : group.files) {
    const uint64_t size = tree.Files()[i].Entry.DataSize;
    if (block.RecordCount > 0 && inBlock + size > target && inBlock > 0) {
      plan.Blocks.push_back(block);
      block.RecordCount = 0;
      inBlock = 0;
    }
    plan.Order.push_back(i);
    ++block.RecordCount;
    inBlock += size;
  }
  plan.Blocks.push_back(block);
}

}  // namespace

std::string SimilarityKey(const std::string& relativePath) {
  const size_t slash = relativePath.rfind('/');
  const std::string name =
      slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
  const size_t dot = name.rfind('.');
  const bool none = dot == std::string::npos || dot == 0;  // ".profile" has none
  const std::string extension = none ? "" : Lower(name.substr(dot + 1));
  return extension + '\0' + name + '\0' + relativePath;
}

FileKind ClassifyFile(const SourceTree& tree, size_t index) {
  const SourceFile& file = tree.Files()[index];
  const uint64_t size = file.Entry.DataSize;
  if (size < 64) return FileKind::kOther;
  ToolFile in = OpenScannedFile(file.Path, file.ViaLink, file.Device, file.Inode);
  unsigned char magic[2];
  in.ReadAt(0, magic, sizeof magic);
  if (magic[0] == 'M' && magic[1] == 'Z') return FileKind::kExecutable;
  if (size < kSampledFileSize) return FileKind::kOther;
  std::vector<unsigned char> sample(kSampleSize);
  for (int k = 1; k <= kSamples; ++k) {
    const uint64_t at = (size - kSampleSize) * k / (kSamples + 1);
    in.ReadAt(at, sample.data(), sample.size());
    if (SampleCompresses(sample.data(), sample.size())) return FileKind::kOther;
  }
  return FileKind::kIncompressible;
}

PackPlan PlanBlocks(const SourceTree& tree, uint32_t level) {
  Group executables, others, stored;
  executables.choice.Level = others.choice.Level = level;
  executables.choice.X64 = true;
  // Literal settings and the filter are tried on a sample of each block.
  // Machine code: the default (lc3 pb2) or one bit of context and no
  // position bits (lc1 pb0), whichever codes the sample smaller (the first
  // fits programs with much data, the second some compilers' code); and
  // the x64 filter, or the x86 filter where it does better (32-bit code,
  // whose absolute addresses the x64 filter would scramble).
  CompressionChoice machineCode = executables.choice;
  machineCode.Lc = 1;
  machineCode.Pb = 0;
  executables.alternatives.push_back(machineCode);
  for (CompressionChoice x86 : {executables.choice, machineCode}) {
    x86.X64 = false;
    x86.X86 = true;
    executables.alternatives.push_back(x86);
  }
  others.choice.Lp = others.choice.Pb = 0;
  CompressionChoice wideContext = others.choice;
  wideContext.Lc = 4;
  others.alternatives.push_back(wideContext);
  stored.stored = true;
  for (size_t i = 0; i < tree.Files().size(); ++i) {
    switch (ClassifyFile(tree, i)) {
      case FileKind::kExecutable: executables.files.push_back(i); break;
      case FileKind::kIncompressible: stored.files.push_back(i); break;
      case FileKind::kOther: others.files.push_back(i); break;
    }
  }
  std::vector<std::string> keys;
  for (const SourceFile& file : tree.Files()) keys.push_back(SimilarityKey(file.RelativePath));
  for (Group* group : {&executables, &others, &stored}) {
    std::stable_sort(group->files.begin(), group->files.end(),
                     [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  }
  PackPlan plan;
  const uint64_t limit = kDictionariesPerBlock * LevelDictionary(level);
  CutGroup(tree, executables, limit, plan);
  CutGroup(tree, others, limit, plan);
  // Stored blocks cost nothing to code: one is enough, whatever its size.
  CutGroup(tree, stored, UINT64_MAX, plan);
  return plan;
}
