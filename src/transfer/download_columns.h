#pragma once

namespace skarvion {

// The columns of the downloads table: one row per download that has left the queue.
enum class DownloadColumn : int {
    File = 0,
    Size = 1,
    Status = 2,
    // The location text, kept for the give fallback and for matching a give connection.
    Location = 3,
};

// The columns of the download queue.
enum class QueueColumn : int {
    File = 0,
    Size = 1,
    Location = 2,
};

}  // namespace skarvion
