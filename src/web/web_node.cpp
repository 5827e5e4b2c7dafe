#include "web/web_node.h"

#include "share/share_index.h"

namespace skarvion::web {

int32_t NodeWebNode::filesScanned() {
    return node_.shares().fileCount();
}

}  // namespace skarvion::web
