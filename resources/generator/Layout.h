// Where the editor places each control on the main panel, and the sizes of the control images.
// The panel artwork is drawn from these tables: every well, key, scale and label sits under the
// control the editor puts there.
#pragma once

#include "resources/generator/Paint.h"

namespace art {

constexpr int kPanelWidth = 724, kPanelHeight = 282;

// Knob strip: 55 frames of 25 x 25 in 5 columns of 11, turning over 330 degrees.
constexpr int kKnobSize = 25, kKnobFrames = 55, kKnobColumns = 5, kKnobRows = 11;
constexpr double kKnobStartDeg = -150, kKnobSweepDeg = 330;

// Control faces: each image holds its states one above the other.
constexpr int kMidiFaceW = 30, kMidiFaceH = 13;     // controller-assignment menu: off, on
constexpr int kFilterCellW = 23, kFilterCellH = 16; // 4 filter types: off row, on row
constexpr int kGlideW = 48, kGlideH = 16;           // glide mode: Off, Held, On, Bend
constexpr int kLampSize = 6;                        // chorus light: off, on

// The two plates of the main panel that flip to the back panel: the instrument's name plate
// and the maker's.
constexpr Rect kNamePlate{408, 168, 140, 46};
constexpr Rect kMakerPlate{48, 250, 205, 25};

// The version text of the back panel is drawn in black into this box.
constexpr Rect kVersionBox{387, 35, 30, 10};

enum class Kind {
    Knob,
    Menu,          // value or file-list menu: a well the menu writes its entry into
    Display,       // number display: a well
    PrevKey,       // previous preset (repeats)
    LoadKey,       // import a program file
    NextKey,       // next preset (repeats)
    SaveKey,       // export a program file
    GenKey,        // random sound
    MidiMenu,      // controller-assignment menu: its own opaque face
    FilterButtons, // filter-type buttons: their own image
    GlideButton,   // glide mode: its own opaque face
    ChorusLamp,    // its own opaque image
    PanelSwitch,   // flips to the back panel
};

// LeftNarrow: a left label in a smaller size, where the margin is narrow.
enum class LabelAt { None, Below, Left, LeftNarrow };

struct Control {
    Kind kind;
    Rect rect;
    const char* label;
    LabelAt at;
};

constexpr Rect knobAt(double x, double y) {
    return {x, y, kKnobSize, kKnobSize};
}

// Every control of the main panel, section by section.
inline constexpr Control kMainControls[] = {
    // Oscillator 1 (and its detune against oscillator 2).
    {Kind::Menu, {73, 20, 53, 11}, "Wave 1", LabelAt::Left},
    {Kind::Menu, {73, 36, 53, 11}, "Wave 2", LabelAt::Left},
    {Kind::Menu, {127, 20, 21, 11}, nullptr, LabelAt::None},
    {Kind::Menu, {127, 36, 21, 11}, nullptr, LabelAt::None},
    {Kind::Knob, knobAt(70, 66), "Mix", LabelAt::Below},
    {Kind::Knob, knobAt(120, 66), "Detune", LabelAt::Below},
    // Oscillator 2 and the balance of the two.
    {Kind::Menu, {73, 124, 53, 11}, "Wave 1", LabelAt::Left},
    {Kind::Menu, {73, 140, 53, 11}, "Wave 2", LabelAt::Left},
    {Kind::Menu, {127, 124, 21, 11}, nullptr, LabelAt::None},
    {Kind::Menu, {127, 140, 21, 11}, nullptr, LabelAt::None},
    {Kind::Knob, knobAt(70, 170), "Mix", LabelAt::Below},
    {Kind::Knob, knobAt(120, 171), "Osc Bal", LabelAt::Below},
    // Filter and its envelope.
    {Kind::Knob, knobAt(221, 24), "Cutoff", LabelAt::Below},
    {Kind::Knob, knobAt(271, 24), "Reso", LabelAt::Below},
    {Kind::FilterButtons, {213, 65, 4 * kFilterCellW, kFilterCellH}, nullptr, LabelAt::None},
    {Kind::Knob, knobAt(221, 86), "Attack", LabelAt::Below},
    {Kind::Knob, knobAt(271, 86), "Decay", LabelAt::Below},
    {Kind::Knob, knobAt(221, 128), "Sustain", LabelAt::Below},
    {Kind::Knob, knobAt(271, 128), "Release", LabelAt::Below},
    {Kind::Knob, knobAt(221, 170), "Fade", LabelAt::Below},
    {Kind::Knob, knobAt(271, 170), "Env Depth", LabelAt::Below},
    // Amplifier and its envelope.
    {Kind::Knob, knobAt(321, 24), "Volume", LabelAt::Below},
    {Kind::Knob, knobAt(371, 24), "Velocity", LabelAt::Below},
    {Kind::Knob, knobAt(321, 86), "Attack", LabelAt::Below},
    {Kind::Knob, knobAt(371, 86), "Decay", LabelAt::Below},
    {Kind::Knob, knobAt(321, 128), "Sustain", LabelAt::Below},
    {Kind::Knob, knobAt(371, 128), "Release", LabelAt::Below},
    {Kind::Knob, knobAt(321, 170), "Fade", LabelAt::Below},
    // LFO.
    {Kind::Menu, {431, 124, 45, 11}, "Wave", LabelAt::LeftNarrow},
    {Kind::Menu, {431, 140, 45, 11}, "Sync", LabelAt::LeftNarrow},
    {Kind::Knob, knobAt(487, 128), "Rate", LabelAt::Below},
    {Kind::Knob, knobAt(537, 128), "Attack", LabelAt::Below},
    // Glide.
    {Kind::GlideButton, {587, 123, kGlideW, kGlideH}, nullptr, LabelAt::None},
    {Kind::Display, {585, 139, 33, 11}, "Bend", LabelAt::Below},
    {Kind::Knob, knobAt(637, 128), "Time", LabelAt::Below},
    // Programs and files.
    {Kind::PanelSwitch, kMakerPlate, nullptr, LabelAt::None},
    {Kind::Menu, {298, 231, 122, 13}, nullptr, LabelAt::None},
    {Kind::Menu, {298, 246, 122, 13}, nullptr, LabelAt::None},
    {Kind::PrevKey, {270, 225, 15, 13}, nullptr, LabelAt::None},
    {Kind::LoadKey, {270, 238, 15, 13}, nullptr, LabelAt::None},
    {Kind::NextKey, {270, 251, 15, 13}, nullptr, LabelAt::None},
    {Kind::SaveKey, {429, 226, 30, 12}, "SAVE", LabelAt::None},
    {Kind::MidiMenu, {429, 239, kMidiFaceW, kMidiFaceH}, nullptr, LabelAt::None},
    {Kind::GenKey, {429, 252, 30, 12}, "GEN", LabelAt::None},
    {Kind::PanelSwitch, kNamePlate, nullptr, LabelAt::None},
    // Chorus.
    {Kind::ChorusLamp, {531, 226, kLampSize, kLampSize}, nullptr, LabelAt::None},
    {Kind::Knob, knobAt(537, 232), "Wet", LabelAt::Below},
    {Kind::Knob, knobAt(587, 232), "Time", LabelAt::Below},
    {Kind::Knob, knobAt(637, 232), "Rate", LabelAt::Below},
};

// Modulation matrix: seven rows of 11 pixels from y = 23, each a source menu, an amount display
// and a destination menu, side by side; the row numbers stand left of them.
constexpr int kMatrixTop = 23, kMatrixRowH = 11, kMatrixRows = 7;
constexpr double kMatrixNumberX = 404, kMatrixNumberW = 10;
struct MatrixColumn {
    Kind kind;
    double x, w;
};
inline constexpr MatrixColumn kMatrixColumns[] = {
    {Kind::Menu, 417, 106}, {Kind::Display, 523, 36}, {Kind::Menu, 559, 106}};

// Framed sections of the main panel with their titles (drawn in the top row of the frame).
struct Section {
    const char* title;
    Rect rect;
};

// The signal flow printed between them runs from the oscillators into the filter.
constexpr Rect kOsc1Box{6, 4, 150, 102}, kOsc2Box{6, 108, 150, 102}, kFilterBox{204, 4, 104, 206};

inline constexpr Section kMainSections[] = {
    {"OSCILLATOR 1", kOsc1Box},      {"OSCILLATOR 2", kOsc2Box},
    {"FILTER", kFilterBox},          {"AMPLIFIER", {312, 4, 88, 206}},
    {nullptr, {403, 4, 266, 100}},   {"LFO", {403, 108, 169, 58}},
    {"GLIDE", {576, 108, 93, 58}},   {nullptr, {262, 214, 206, 62}},
    {"CHORUS", {524, 214, 145, 62}},
};

// Column heads of the modulation matrix and of the program area, centred over their columns.
inline constexpr Section kMainHeads[] = {
    {"MOD SOURCE", {417, 9, 106, 11}},
    {"AMOUNT", {523, 9, 36, 11}},
    {"DESTINATION", {559, 9, 106, 11}},
    {"BANK  /  PROGRAM", {298, 217, 122, 11}},
};

// Back panel: the two areas that flip back to the main panel.
inline constexpr Rect kBackSwitches[] = {{70, 20, 300, 50}, {420, 12, 133, 44}};

} // namespace art
