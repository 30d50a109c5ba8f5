// The voice seam of the plug-in: what the lifecycle hands every voice.
//
// STAND-IN until module groups exist; a voice then is a group of module instances.
#pragma once

class PartGroup_c {
public:
    virtual ~PartGroup_c() = default;
    virtual void setSampleRate(float /*rate*/) {}
    virtual void resume() {}
    virtual void suspend() {}
};
