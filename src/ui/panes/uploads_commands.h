#pragma once

namespace skarvion {

class RowTable;

// What the "Uploads" pane shows and the commands it gives, implemented by the node.
class UploadsCommands {
public:
    // The column of the uploads table that shows each upload's progress.
    static constexpr int kStatusColumn = 2;

    virtual ~UploadsCommands() = default;
    virtual RowTable& uploadsTable() = 0;
    // "Kill selected": the selected running uploads close once what is queued has gone.
    virtual void killSelectedUploads() = 0;
    // "Clear completed": every finished row goes, selected or not.
    virtual void clearCompletedUploads() = 0;
    // "Auto clear completed uploads".
    virtual bool autoClearUploads() = 0;
    virtual void setAutoClearUploads(bool on) = 0;
};

}  // namespace skarvion
