// Stand-ins for pieces of the editor whose own classes come later: each is the smallest form
// that lets the framework editor open, draw and route, and each goes from this file when its
// own class exists.
#pragma once

#include "editor/framework/ControlListenerTr.h"
#include "editor/framework/ControlTr.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/OptionMenu.h"
#include "platform/gui/ViewContainer.h"

#include <cstdint>

// STAND-IN until the menus exist: a value menu that keeps the normalised value it was shown.
class CMenuWithSub : public gui::COptionMenu {
public:
    using gui::COptionMenu::COptionMenu;
    virtual void setNormalizedValue(float value) { normalizedValue = value; }
    float getNormalizedValue() const { return normalizedValue; }

private:
    float normalizedValue = 0.f;
};

// STAND-IN until the menus exist: a file-list menu that keeps the list position it was
// reloaded with.
class CMenuFileList : public gui::COptionMenu {
public:
    using gui::COptionMenu::COptionMenu;
    virtual void reload(int32_t value) { reloadedWith = value; }
    int32_t getReloadedWith() const { return reloadedWith; }

private:
    int32_t reloadedWith = -1;
};

// STAND-IN until the dependency list exists: (parameter, slot) pairs in the order they were
// added, walked with first and next. No caller in this product adds one.
class Dependency_c {
public:
    static constexpr int32_t kCapacity = 128;
    bool add(int32_t parameter, int32_t slot) {
        if (count >= kCapacity)
            return false;
        pairs[count++] = {parameter, slot};
        return true;
    }
    // The first slot listed under the parameter, or -1; next goes on from the cursor that
    // first left. The walk keeps no state of its own: the audio thread walks it too.
    int32_t first(int32_t parameter, int32_t& cursor) const {
        cursor = 0;
        return next(parameter, cursor);
    }
    int32_t next(int32_t parameter, int32_t& cursor) const {
        while (cursor >= 0 && cursor < count) {
            const Pair& p = pairs[cursor++];
            if (p.parameter == parameter)
                return p.slot;
        }
        return -1;
    }

private:
    struct Pair {
        int32_t parameter;
        int32_t slot;
    };
    Pair pairs[kCapacity] = {};
    int32_t count = 0;
};
