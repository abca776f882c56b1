#pragma once

#include "framework/UtilityKit/PRect.h"
#include "ui/window/UIWindowBase.h"

// The data of a layer animation (UIWindowBase::AnimateLayer): owned by its
// animation record and freed with it. The layer comes first: animations are
// merged and removed by it.
struct layer_animation_info {
    UIWindowBase::layer_info* layer = nullptr;
    UIWindowBase* window = nullptr;
    unsigned long long duration = 0; // microseconds
    bool fade = false;
    float opacityFrom = 0;
    float opacityTo = 0;
    bool move = false;
    // When moving: lay the tree out at every step instead of only resizing
    // its root.
    bool relayout = false;
    PRect frameFrom; // window pixels
    PRect frameTo;
    bool removeAtEnd = false;
    bool deleteAtEnd = false;
    // The frame follows 1 - (1 - t)^2 instead of t.
    bool easeOut = false;
};
