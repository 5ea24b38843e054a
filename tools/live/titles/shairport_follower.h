#pragma once
// What an AirPlay sender plays through shairport-sync, from the metadata
// pipe it writes (its `metadata` section, `pipe_name`): the track's tags,
// when a session begins, pauses, resumes and ends, and where the track
// stands. The pipe closed (shairport-sync stopped), the titles go quiet
// until it writes again.

#include <memory>
#include <string>

#include "tools/live/titles/title_follower.h"

namespace bvm::live {

// Where shairport-sync writes its metadata unless told otherwise.
inline constexpr char kDefaultShairportPipe[] = "/tmp/shairport-sync-metadata";

// `named`: the user named the pipe, so that it is said when it is not there.
std::unique_ptr<TTitleFollower> FollowShairport(const std::string& path, bool named, TTitleSay say);

// For --list-sources: whether the pipe is there, or why not.
std::string DescribeShairport(const std::string& path);

}  // namespace bvm::live
