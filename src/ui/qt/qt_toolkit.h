#pragma once

#include <memory>

#include "ui/toolkit.h"

namespace skarvion::qt {

// The Qt 6 Widgets toolkit, or nullptr when no display can be had (decided before any Qt
// application object exists, since one aborts without a display).
std::unique_ptr<ui::Toolkit> createQtToolkit(int& argc, char** argv);

}  // namespace skarvion::qt
