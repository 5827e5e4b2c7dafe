/*
 * Supplies the two parts of a running node's web view that need the share index or the search: the
 * file count and the playlist.
 */
#include "web/web_node.h"

#include "search/playlist.h"
#include "search/search.h"
#include "share/share_index.h"

namespace skarvion::web {

int32_t NodeWebNode::filesScanned() {
    return node_.shares().fileCount();
}

std::string NodeWebNode::selectedResultsPlaylist() {
    std::vector<StreamEntry> entries;
    // With nothing selected, buildPlaylist gets an empty list.
    for (const Search::SelectedResult& result : node_.searches().selectedResults()) {
        entries.push_back(StreamEntry{result.name, result.location});
    }
    return buildPlaylist(entries).text;
}

}  // namespace skarvion::web
