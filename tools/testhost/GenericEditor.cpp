/*
 * Turns a parameter's declared properties into a model of its control, then lists the values that
 * control would write. editorControl settles the bounds before the step, because a step is only
 * accepted when measured against the range; editorPositions needs nothing but the finished
 * control.
 */
#include "tools/testhost/GenericEditor.h"

namespace mpc::testhost {

EditorControl editorControl(const vst2::VstParameterProperties& properties) {
    EditorControl control;
    if ((properties.flags & vst2::kVstParameterUsesIntegerMinMax) != 0) {
        control.lower = static_cast<float>(properties.minInteger);
        control.upper = static_cast<float>(properties.maxInteger);
    }
    const float range = control.upper - control.lower;
    // An integer step that is zero, negative or as wide as the range is passed over, and the float
    // step is tried next.
    if ((properties.flags & vst2::kVstParameterUsesIntStep) != 0 &&
        static_cast<float>(properties.stepInteger) < range && properties.stepInteger > 0)
        control.step = static_cast<float>(properties.stepInteger);
    else if ((properties.flags & vst2::kVstParameterUsesFloatStep) != 0 && properties.stepFloat < range &&
             properties.stepFloat > 0.0f)
        control.step = properties.stepFloat;
    else
        control.step = range / 100.0f;
    control.toggle = (properties.flags & vst2::kVstParameterIsSwitch) != 0;
    return control;
}

std::vector<float> editorPositions(const EditorControl& control) {
    if (control.toggle) return {control.lower, control.upper};
    std::vector<float> positions;
    // Written as a negation so that a NaN step ends here too.
    if (!(control.step > 0.0f)) return {control.lower};
    // Counted, not summed, so that rounding cannot add or lose the last position.
    const int steps = static_cast<int>((control.upper - control.lower) / control.step + 0.5f);
    // From 0 to 127 with step 1, steps is 127 and the inclusive loop gives 128 positions.
    for (int k = 0; k <= steps; ++k) positions.push_back(control.lower + static_cast<float>(k) * control.step);
    return positions;
}

}  // namespace mpc::testhost
