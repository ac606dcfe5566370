#pragma once
// What a host's generic editor makes of a parameter's properties, read the
// way Ardour's reads them: a declared integer range becomes the control's
// own range, and the control writes its raw numbers as the parameter's
// value; without one the control runs from 0 to 1. A switch is a toggle
// between the two ends. The control moves by the declared step (the integer
// one first) when it is smaller than the range, else by a hundredth of it.
#include <vector>

#include "shell/Vst2.h"

namespace mpc::testhost {

struct EditorControl {
    float lower = 0.0f;
    float upper = 1.0f;
    float step = 0.01f;
    bool toggle = false;
};

EditorControl editorControl(const vst2::VstParameterProperties& properties);

// The values the control writes as the user moves it from end to end, one
// step at a time (a toggle: its two ends).
std::vector<float> editorPositions(const EditorControl& control);

}  // namespace mpc::testhost
