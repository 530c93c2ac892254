// Follow mode: runs a program (corvel) with the TZ value of a zone as its
// file says at this moment, or with the value pinned in the environment,
// and tells the journal what changed or why nothing could be done.
#pragma once

#include <cstddef>

struct LaunchRequest {
  // The zone file as read, or the errno value that reading it gave.
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  int readError = 0;
  const char* path = nullptr;      // the file read, for messages
  const char* zoneName = nullptr;  // the zone's name, for messages
  // The TZ value pinned by the environment, or nullptr: follow the zone.
  const char* pinned = nullptr;
  char** program = nullptr;  // an absolute path, then its arguments
};

// Exit status: the program's; 2 when no value could be made (nothing run,
// one line); 126 or 127 when the program could not be run. A change of the
// kernel zone across the run is one notice line.
int Launch(const LaunchRequest& request);

// The zone's name for messages: the argument, or where the link at
// localtime leads inside a zoneinfo directory.
void FollowedZoneName(const char* argument, const char* localtime, char* buffer,
                      std::size_t capacity);
