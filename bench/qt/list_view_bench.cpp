#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <string>

#include "core/row_table.h"
#include "ui/qt/qt_dialog.h"
#include "ui/qt/qt_toolkit.h"

namespace {

using namespace skarvion;

constexpr int kRows = 4096;
constexpr int kList = 1;

class NullHandler : public ui::DialogHandler {
public:
    void initialise(ui::Dialog&) override {}
    void command(ui::Dialog&, const ui::Command&) override {}
    void destroy(ui::Dialog&) override {}
};

// A shown window with one list bound to a results-like table.
struct BoundList {
    BoundList() {
        ui::DialogTemplate list{
            1,
            272,
            200,
            {ui::ControlSpec{ui::ControlKind::ListView, kList, "", ui::Place{0, 0, 272, 200}}}};
        dialog = toolkit.createDialog(list, handler, nullptr);
        dialog->bindList(kList, table);
        table.addColumn("File", 60000);
        table.addColumn("Size", 20000);
        table.addColumn("Speed", 20000);
        table.addColumn("Location", 0);
    }
    void fill() {
        for (int i = 0; i < kRows; ++i) {
            std::string name = "file " + std::to_string((i * 7919) % kRows) + ".mp3";
            int row = table.insertRow(table.rowCount(), name);
            table.setCell(row, 1, std::to_string(i * 1024));
            table.setCell(row, 2, "28");
            table.setCell(row, 3, "127.0.0.1:6346:1:0123456789ABCDEF0123456789ABCDEF");
        }
    }

    RowTable table;
    qt::QtToolkit toolkit;
    NullHandler handler;
    std::unique_ptr<ui::Dialog> dialog;
};

// Filling a shown list of 4096 rows cell by cell, painting included, then emptying it.
void fillAndClear(benchmark::State& state) {
    BoundList list;
    for (auto _ : state) {
        list.fill();
        QCoreApplication::processEvents();
        list.table.deleteAllRows();
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(fillAndClear)->Unit(benchmark::kMillisecond);

// A column click on a full list: the pane sorts the table, the view resets and repaints.
void sortFullList(benchmark::State& state) {
    BoundList list;
    list.fill();
    for (auto _ : state) {
        list.table.sortDirection = -list.table.sortDirection;
        list.table.sortRows();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(sortFullList)->Unit(benchmark::kMillisecond);

// One status cell changing in a full list, as each tick does for a running transfer.
void changeOneCell(benchmark::State& state) {
    BoundList list;
    list.fill();
    int row = 0;
    for (auto _ : state) {
        list.table.setCell(row, 2, std::to_string(row));
        QCoreApplication::processEvents();
        row = (row + 1) % kRows;
    }
}
BENCHMARK(changeOneCell)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
