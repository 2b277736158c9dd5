#pragma once
// The effect registry: one prototype of every effect class in a fixed order, from which the
// effect reader clones effects by type id, and the add-effect menu's own list. Building the
// prototypes also registers the field codecs of the classes that keep plain fields.

#include "document/imageeffect.h"
#include "tarrowind_std_core/data/twarray.h"

// Fills effectPrototypes (and the field codecs) on the first call; later calls change nothing.
// Returns the address of effectPrototypes. The prototypes live until the program ends.
TWArray<ImageEffect*>* buildEffectPrototypes();

// Appends a new disabled object of each class the add-effect menu offers (the first 21 of the
// prototype order); the caller owns them. Returns out.
TWArray<ImageEffect*>* buildMenuEffectPrototypes(TWArray<ImageEffect*>* out);

// Classes the menu offers, at the head of the prototype order.
constexpr int MENU_EFFECT_COUNT = 21;

// Registers the codecs of the effect element for the plain-field classes.
void registerEffectFieldCodecs();
