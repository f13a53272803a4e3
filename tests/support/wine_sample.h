// Which runs a fault loop or a sweep makes. Natively every one: operation
// 1, 2, 3 ... of the run fails in turn, every start version runs. Under Wine
// a run costs several times as much, and what differs there is the platform
// layer, not the order of the update's steps, so a fault loop takes a
// spread (the first, middle and last call of every kind of operation the
// run makes, plus an even stride across the whole run) and a sweep an even
// sample that keeps its first and last case. MORV_WINE_ALL=1 takes
// everything under Wine too.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace morv::sampling {

// True where fault loops and sweeps take a sample instead of every case.
inline bool UnderWine() {
#ifdef MORV_WINE_BUILD
  const char* all = std::getenv("MORV_WINE_ALL");
  return all == nullptr || std::string(all) != "1";
#else
  return false;
#endif
}

// The calls to fail, in order, for a run whose i-th call (from 0) is of
// operation ops[i]: first, middle and last of each operation, and `stride`
// more spread evenly; then the call after the last, where no fault fires
// and the run must succeed.
inline std::vector<uint64_t> FaultPoints(const std::vector<uint32_t>& ops, size_t stride) {
  std::map<uint32_t, std::vector<uint64_t>> by_op;
  for (size_t i = 0; i < ops.size(); ++i) by_op[ops[i]].push_back(i + 1);
  std::set<uint64_t> points;
  for (const auto& [op, ns] : by_op) {
    points.insert(ns.front());
    points.insert(ns[ns.size() / 2]);
    points.insert(ns.back());
  }
  for (size_t i = 1; i <= stride && !ops.empty(); ++i)
    points.insert(1 + (ops.size() - 1) * i / (stride + 1));
  std::vector<uint64_t> out(points.begin(), points.end());
  out.push_back(ops.size() + 1);
  return out;
}

// Every `step`-th of `cases` where UnderWine(), with the last one;
// else all of them.
template <typename T>
std::vector<T> Spread(const std::vector<T>& cases, size_t step) {
  if (!UnderWine() || step < 2) return cases;
  std::vector<T> out;
  for (size_t i = 0; i < cases.size(); i += step) out.push_back(cases[i]);
  if (!cases.empty() && (cases.size() - 1) % step != 0) out.push_back(cases.back());
  return out;
}

}  // namespace morv::sampling
