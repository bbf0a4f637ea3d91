#pragma once
// The ten counters of one normal run, and in the same order the totals of the history.

#include <cstdint>

#include "support/text.h"

struct ActivityCounts {
  std::int32_t localUses = 0;
  std::int32_t remoteUses = 0;
  std::int32_t minutesUsed = 0;
  std::int32_t localPacketsCreated = 0;
  std::int32_t packetsDownloaded = 0;
  std::int32_t packetsUploaded = 0;
  std::int32_t messagesDownloaded = 0;
  std::int32_t messagesUploaded = 0;
  std::int32_t personalMessages = 0;
  std::int32_t messageLinesUploaded = 0;

  bool operator==(const ActivityCounts&) const = default;
};

// Adds each counter of run to the one of the same name in total; sums wrap unnoticed.
inline void addCounts(ActivityCounts& total, const ActivityCounts& run) {
  total.localUses = WrapAdd(total.localUses, run.localUses);
  total.remoteUses = WrapAdd(total.remoteUses, run.remoteUses);
  total.minutesUsed = WrapAdd(total.minutesUsed, run.minutesUsed);
  total.localPacketsCreated = WrapAdd(total.localPacketsCreated, run.localPacketsCreated);
  total.packetsDownloaded = WrapAdd(total.packetsDownloaded, run.packetsDownloaded);
  total.packetsUploaded = WrapAdd(total.packetsUploaded, run.packetsUploaded);
  total.messagesDownloaded = WrapAdd(total.messagesDownloaded, run.messagesDownloaded);
  total.messagesUploaded = WrapAdd(total.messagesUploaded, run.messagesUploaded);
  total.personalMessages = WrapAdd(total.personalMessages, run.personalMessages);
  total.messageLinesUploaded = WrapAdd(total.messageLinesUploaded, run.messageLinesUploaded);
}
