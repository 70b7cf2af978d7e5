// The surface-definition reader: a 20114 message with n children under one
// record, read into a tree and freed again, against a bare loop doing the
// same work with plain parts: the same message reads, one block of a
// surface's size per record holding the record's fields and linked under
// its parent, and every id in a standard hash map (the parent found there,
// the new id's duplicate check and its entry in one step).
// The children's ids are counting (dense), in steps of 256 (a controller
// numbering its pages in steps or packing a kind into the low byte) or
// scattered over the range; at 2000 children neither of the other two may
// take more than 1.3 times as long as the dense ids.
// Both trees are checked once before anything is timed; freeing (the tree,
// the anchor's blocks and map) is left out of the times.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <new>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_wirescene.h"
#include "comm/qvmsg.h"
#include "surf/scenerunner/nullhost.h"
#include "surf/surf.h"
#include "surf/surf_rect.h"
#include "surf/surfdispatch.h"
#include "surf/surfscene.h"

namespace {

using Ids = std::vector<uint32_t>;

// Ids 0 (the root) and 1 (the record the children hang under) are taken.
Ids DenseIds(int n) {
  Ids ids;
  for (int i = 0; i < n; ++i) ids.push_back(100u + (uint32_t)i);
  return ids;
}

Ids StrideIds(int n) {
  Ids ids;
  for (int i = 0; i < n; ++i) ids.push_back(256u * (uint32_t)(i + 1));
  return ids;
}

Ids RandomIds(int n) {
  std::mt19937 gen(20114);
  std::set<uint32_t> seen = {0, 1};
  Ids ids;
  while ((int)ids.size() < n) {
    const uint32_t id = (uint32_t)gen();
    if (seen.insert(id).second) ids.push_back(id);
  }
  return ids;
}

// Child i's rectangle, in both orientations.
CQVRect ChildRect(int i) {
  return CQVRect(i % 1000, i / 1000, 10, 10);
}

void WriteRecord(CQVMSG& m, uint32_t id, uint32_t header, int i) {
  m.WriteInt(id);
  m.WriteInt(header);
  const CQVRect r = ChildRect(i);
  for (int k = 0; k < 2; ++k) {
    m.WriteShort((uint16_t)r.x);
    m.WriteShort((uint16_t)r.y);
    m.WriteShort((uint16_t)r.width);
    m.WriteShort((uint16_t)r.height);
  }
  m.WriteInt(0);  // style
}

// Parent id 0, one record (id 1) with a child for each id, given by a count
// word.
std::vector<uint8_t> Message(const Ids& ids) {
  const uint32_t n = (uint32_t)ids.size();
  CQVMSG m(0, 20114, 64 + 24u * n, 0);
  m.WriteInt(0);
  m.WriteInt(1);
  m.WriteInt(1023u << 8 | 255u << 20);
  m.WriteInt(n);
  for (int k = 0; k < 8; ++k) m.WriteShort(0);
  m.WriteInt(0);
  for (uint32_t i = 0; i < n; ++i) WriteRecord(m, ids[i], 255u << 20, (int)i);
  const uint8_t* w = m.GetWire();
  return std::vector<uint8_t>(w, w + m.GetWireSize());
}

void BM_Read20114(benchmark::State& state, const Ids& ids) {
  const std::vector<uint8_t> frame = Message(ids);
  CWireScene scene;
  for (auto _ : state) {
    scene.Feed(frame);
    state.PauseTiming();
    scene.Clear();
    state.ResumeTiming();
  }
}

// The anchor's surface: a record's fields and its links, in a block of a
// surface's size.
struct Record {
  uint32_t id = 0;
  uint32_t alpha = 0;
  uint32_t style = 0;
  CQVRect rect[2];
  Record* next = nullptr;
  Record* firstChild = nullptr;
  Record* lastChild = nullptr;
};
static_assert(sizeof(Record) <= sizeof(CSurf), "a record fits in a surface's block");

class CBareReader {
 public:
  CBareReader() { Clear(); }
  ~CBareReader() { Clear(); }
  // Reads the message as the dispatcher does: parent id, then the record
  // with its subtree, linked under the parent once it is complete.
  void Read(const std::vector<uint8_t>& wire) {
    CQVMSG msg(reinterpret_cast<const QVMSG_HEADER*>(wire.data()));
    auto parent = m_ids.find(msg.GetDWord());
    if (parent != m_ids.end()) ReadList(&msg, parent->second, 1);
  }
  // Frees every record but the root.
  void Clear() {
    for (Record* r : m_blocks) {
      r->~Record();
      operator delete(r);
    }
    m_blocks.clear();
    m_ids.clear();
    m_root = Record();
    m_ids.emplace(0, &m_root);
  }
  const Record* Root() const { return &m_root; }
  const Record* Find(uint32_t id) const {
    auto it = m_ids.find(id);
    return it == m_ids.end() ? nullptr : it->second;
  }

 private:
  void ReadList(CQVMSG* msg, Record* parent, uint32_t count) {
    for (; count > 0 && !msg->HasError(); --count) {
      Record* r = new (operator new(sizeof(CSurf))) Record;
      m_blocks.push_back(r);
      r->id = msg->GetDWord();
      const uint32_t header = msg->GetDWord();
      uint32_t children = (header >> 8) & 0x3FF;
      if (children == 1023) children = msg->GetDWord();
      r->rect[0] = msg->GetDXYRect16();
      r->rect[1] = msg->GetDXYRect16();
      r->style = msg->GetDWord();
      r->alpha = (header >> 20) & 0xFF;
      // A repeated id keeps its first record, as the reader's lookup does.
      m_ids.emplace(r->id, r);
      ReadList(msg, r, children);
      if (parent->lastChild)
        parent->lastChild->next = r;
      else
        parent->firstChild = r;
      parent->lastChild = r;
    }
  }

  Record m_root;
  std::vector<Record*> m_blocks;
  std::unordered_map<uint32_t, Record*> m_ids;
};

void BM_Read20114_Anchor(benchmark::State& state, const Ids& ids) {
  const std::vector<uint8_t> frame = Message(ids);
  CBareReader bare;
  for (auto _ : state) {
    bare.Read(frame);
    state.PauseTiming();
    bare.Clear();
    state.ResumeTiming();
  }
}

// What one child of the tree holds, and whether a lookup of its id from the
// top finds it.
struct Seen {
  uint32_t id;
  CQVRect rect0, rect1;
  uint32_t alpha;
  bool found;
  bool operator==(const Seen& o) const {
    return id == o.id && rect0 == o.rect0 && rect1 == o.rect1 && alpha == o.alpha &&
           found == o.found;
  }
};

// The trees one message makes, checked once before anything is timed: the
// program's and the anchor's each hold the record under the root and under
// it the children in order, with their ids, places and alpha, each found by
// its id.
bool CheckTrees(const char* kind, const Ids& ids) {
  std::vector<Seen> want;
  for (size_t i = 0; i < ids.size(); ++i)
    want.push_back({ids[i], ChildRect((int)i), ChildRect((int)i), 255, true});
  const std::vector<uint8_t> frame = Message(ids);

  CWireScene scene;
  scene.Feed(frame);
  std::vector<Seen> ours;
  const CSurf* record = scene.Root()->GetFirstChild();
  bool ok =
      record && record->GetId() == 1 && !record->GetNext() && scene.Root()->FindById(1) == record;
  for (CSurf* c = ok ? record->GetFirstChild() : nullptr; c; c = c->GetNext())
    ours.push_back({c->GetId(), c->GetRect(0), c->GetRect(1), c->GetAlpha(),
                    scene.Root()->FindById(c->GetId()) == c});
  if (!ok || ours != want) {
    fprintf(stderr, "bench_surf: a 20114 with %zu %s children made another tree (%zu read)\n",
            ids.size(), kind, ours.size());
    return false;
  }

  CBareReader bare;
  bare.Read(frame);
  std::vector<Seen> theirs;
  const Record* top = bare.Root()->firstChild;
  ok = top && top->id == 1 && !top->next && bare.Find(1) == top;
  for (const Record* c = ok ? top->firstChild : nullptr; c; c = c->next)
    theirs.push_back({c->id, c->rect[0], c->rect[1], c->alpha, bare.Find(c->id) == c});
  if (!ok || theirs != want) {
    fprintf(stderr,
            "bench_surf: the anchor read a 20114 with %zu %s children otherwise (%zu read)\n",
            ids.size(), kind, theirs.size());
    return false;
  }
  return true;
}

// Keeps every run's CPU time per iteration by name (without the settings
// the library appends after a slash); with --benchmark_repetitions a name's
// time is the median of its runs.
class Times : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.iterations > 0 && r.run_type == Run::RT_Iteration) {
        const std::string name = r.benchmark_name();
        m_times[name.substr(0, name.find('/'))].push_back(r.GetAdjustedCPUTime());
      }
    ConsoleReporter::ReportRuns(runs);
  }
  double Of(const std::string& name) const {
    auto it = m_times.find(name);
    if (it == m_times.end()) return 0.0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }

 private:
  std::map<std::string, std::vector<double>> m_times;
};

struct Case {
  std::string name;
  const char* kind;
  Ids ids;
};

}  // namespace

int main(int argc, char** argv) {
  // Both sides free all they made each iteration; glibc would hand the
  // freed top of the heap back to the system every time and fault it in
  // again, which measures the kernel rather than the reader.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  const std::vector<Case> cases = {
      {"Read20114_50", "dense", DenseIds(50)},
      {"Read20114_200", "dense", DenseIds(200)},
      {"Read20114_2000", "dense", DenseIds(2000)},
      {"Read20114_2000_stride256", "stride-256", StrideIds(2000)},
      {"Read20114_2000_random", "random", RandomIds(2000)},
      {"Read20114_4000", "dense", DenseIds(4000)},
  };
  for (const Case& c : cases)
    if (!CheckTrees(c.kind, c.ids)) return 1;
  printf("trees checked: the reader's and the anchor's, %zu messages\n", cases.size());
  // A fixed count of iterations (OVRA_BENCH_ITERATIONS) for counting
  // instructions under callgrind, where times mean little.
  const char* fixed = getenv("OVRA_BENCH_ITERATIONS");
  for (const Case& c : cases) {
    for (auto* b :
         {benchmark::RegisterBenchmark(c.name.c_str(), BM_Read20114, c.ids),
          benchmark::RegisterBenchmark((c.name + "_Anchor").c_str(), BM_Read20114_Anchor, c.ids)}) {
      b->Unit(benchmark::kMicrosecond);
      if (fixed && atoi(fixed) > 0) b->Iterations(atoi(fixed));
    }
  }
  benchmark::Initialize(&argc, argv);
  Times reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Case& c : cases) {
    const double ours = reporter.Of(c.name), bare = reporter.Of(c.name + "_Anchor");
    if (ours > 0 && bare > 0)
      printf("ratio %-26s %.2f (surface reader / bare reads, blocks and hash map)\n",
             c.name.c_str(), ours / bare);
  }
  const double t2 = reporter.Of("Read20114_2000"), t4 = reporter.Of("Read20114_4000");
  if (t2 > 0 && t4 > 0) printf("ratio Read20114_growth %.2f (time 4000 / time 2000)\n", t4 / t2);
  // The ids a controller may use, against counting ones: the reader's
  // time must not depend on them.
  for (const char* kind : {"stride256", "random"}) {
    for (const char* side : {"Read20114", "Anchor"}) {
      const char* suffix = side[0] == 'A' ? "_Anchor" : "";
      const double dense = reporter.Of(std::string("Read20114_2000") + suffix);
      const double other = reporter.Of(std::string("Read20114_2000_") + kind + suffix);
      if (dense <= 0 || other <= 0) continue;
      printf("ratio %-26s %.2f (%s ids / dense ids at 2000 children%s)\n",
             (std::string(side) + "_2000_" + kind + ":dense").c_str(), other / dense, kind,
             *suffix ? ", the anchor" : "; at most 1.30");
    }
  }
  return 0;
}
