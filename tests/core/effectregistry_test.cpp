/*
 * Checks the effect registry. buildEffectPrototypes fills the global effectPrototypes list with
 * one disabled object per effect class in a fixed order, and findEffectPrototype returns those
 * same objects by type id. buildMenuEffectPrototypes fills a caller's list with new objects for
 * the first 21 classes, and the caller owns them. Every class except the alpha effect keeps its
 * settings, either through parameters or through a field codec.
 */
#include "core/effectregistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "document/effectxml.h"

namespace {

// These are type ids 1 to 25 except 15, in the order the registry lists them, and the menu takes
// the first 21.
const std::vector<int> kPrototypeOrder = {24, 6, 8,  13, 21, 7,  4,  1,  11, 20, 19, 16,
                                          25, 5, 12, 3,  17, 18, 23, 22, 14, 9,  2,  10};

std::vector<int> typeIds(const TWArray<ImageEffect*>& list)
{
    std::vector<int> ids;
    for (int i = 0; i < list.count(); ++i)
        ids.push_back((*list.at(i))->typeId());
    return ids;
}

TEST(EffectRegistry, PrototypesInTheirFixedOrder)
{
    TWArray<ImageEffect*>* list = buildEffectPrototypes();
    ASSERT_EQ(list, &effectPrototypes);
    EXPECT_EQ(typeIds(*list), kPrototypeOrder);
    std::set<int> distinct;
    for (int i = 0; i < list->count(); ++i) {
        const ImageEffect* e = *list->at(i);
        EXPECT_FALSE(e->enabled) << e->typeId();
        distinct.insert(e->typeId());
        // The lookup returns the registered object itself, not a copy of it.
        EXPECT_EQ(findEffectPrototype(e->typeId()), e);
    }
    // Equal sizes show that no type id appears twice in the list.
    EXPECT_EQ(distinct.size(), kPrototypeOrder.size());

    // A second call builds nothing more.
    ImageEffect* first = *list->at(0);
    // A repeat call returns the same list without appending, and the first entry stays the same
    // object.
    EXPECT_EQ(buildEffectPrototypes(), &effectPrototypes);
    EXPECT_EQ(effectPrototypes.count(), int(kPrototypeOrder.size()));
    EXPECT_EQ(*effectPrototypes.at(0), first);
}

TEST(EffectRegistry, NoPrototypeForUnknownIds)
{
    buildEffectPrototypes();
    for (int id : {15, 0, 26, -1})
        EXPECT_EQ(findEffectPrototype(id), nullptr) << id;
}

TEST(EffectRegistry, MenuOffersFreshObjectsOfTheFirst21Classes)
{
    buildEffectPrototypes();
    TWArray<ImageEffect*> menu;
    EXPECT_EQ(buildMenuEffectPrototypes(&menu), &menu);
    std::vector<std::unique_ptr<ImageEffect>> owned;
    for (int i = 0; i < menu.count(); ++i)
        owned.emplace_back(*menu.at(i));
    ASSERT_EQ(menu.count(), MENU_EFFECT_COUNT);
    EXPECT_EQ(typeIds(menu), std::vector<int>(kPrototypeOrder.begin(), kPrototypeOrder.begin() + 21));
    for (int i = 0; i < menu.count(); ++i) {
        ImageEffect* e = *menu.at(i);
        EXPECT_FALSE(e->enabled);
        // The objects are absent from the prototype list, so they are new objects and not the
        // registry's.
        EXPECT_EQ(effectPrototypes.indexOf(e), -1);
    }
}

TEST(EffectRegistry, EveryClassStoresItsValues)
{
    // A class with neither parameters nor a field codec would lose its settings in every file;
    // only the alpha effect has nothing to store.
    buildEffectPrototypes();
    for (int i = 0; i < effectPrototypes.count(); ++i) {
        const ImageEffect* e = *effectPrototypes.at(i);
        const bool stores = !e->parameters()->empty() || findEffectFieldCodec(e->typeId()) != nullptr;
        EXPECT_EQ(stores, e->typeId() != 1) << e->typeId();
    }
}

}  // namespace
