// The value model: neutral answers, promotion of null, deep copies and the
// shared invalid values.
#include <gtest/gtest.h>

#include <type_traits>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "hexlume.h"
#include "json/json.h"
#include "support/json_trees.h"

namespace sdk {
namespace {

// A pointer that is not a text must not pass for a bool.
static_assert(!std::is_constructible<sdk::Json, const int*>::value, "int pointer");
static_assert(!std::is_constructible<sdk::Json, void*>::value, "void pointer");
// Pointers convert implicitly to bool, so a bool constructor alone would take the address of a
// color record and store true. The value must refuse it at compile time.
static_assert(!std::is_constructible<sdk::Json, const HexlumeLedColor*>::value, "record pointer");
// A char* needs a conversion to become const char*, so an overload that turns pointers away by
// exact match could win over the text constructor. Writable text has to stay accepted.
static_assert(std::is_constructible<sdk::Json, char*>::value, "text");
static_assert(std::is_constructible<sdk::Json, const char*>::value, "constant text");

// Null is a valid value of its own. size() answers -1 rather than 0, because a null is not an
// array at all.
TEST(JsonValue, DefaultHandleIsNull) {
    Json j;
    EXPECT_TRUE(j.isNull());
    EXPECT_TRUE(j.isValid());
    EXPECT_EQ(j.type(), kJsonTypeNull);
    EXPECT_EQ(j.size(), -1);
    EXPECT_EQ(j.asInt(), 0);
    EXPECT_EQ(j.asString(), "");
    EXPECT_EQ(j.toString(), "null");
}

// Every kind asked for what only another kind has.
TEST(JsonValue, WrongKindReadsAreNeutral) {
    struct Case {
        const char* name;
        Json value;
        int type;
        int size;
        bool isNull;
        bool asBool;
        int asInt;
        double asDouble;
        std::string asString;
    };
    // No kind converts into another: the number 1 reads as bool false, the string "7" as int 0,
    // and an object with one member still has size -1, since size() counts array elements.
    const Case cases[] = {
        {"invalid", Json::invalid(), kJsonTypeInvalid, -1, true, false, 0, 0.0, ""},
        {"null", Json(), kJsonTypeNull, -1, true, false, 0, 0.0, ""},
        {"true", Json(true), kJsonTypeBool, -1, false, true, 0, 0.0, ""},
        {"number 1", Json(1), kJsonTypeNumber, -1, false, false, 1, 1.0, ""},
        {"string 7", Json("7"), kJsonTypeString, -1, false, false, 0, 0.0, "7"},
        {"array", jsonArray({Json(1)}), kJsonTypeArray, 1, false, false, 0, 0.0, ""},
        {"object", jsonObject({{"a", Json(1)}}), kJsonTypeObject, -1, false, false, 0, 0.0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.type(), c.type);
        // isValid() and isNull() are not opposites. The invalid row is not valid and yet null, so
        // isNull() cannot tell a failed lookup from a stored null.
        EXPECT_EQ(c.value.isValid(), c.type != kJsonTypeInvalid);
        EXPECT_EQ(c.value.size(), c.size);
        EXPECT_EQ(c.value.isNull(), c.isNull);
        EXPECT_EQ(c.value.asBool(), c.asBool);
        EXPECT_EQ(c.value.asInt(), c.asInt);
        EXPECT_EQ(c.value.asDouble(), c.asDouble);
        EXPECT_EQ(c.value.asString(), c.asString);
        // The array row holds just index 0 and the object row just the name "a", so these three
        // lookups can succeed for one kind each and must miss for the other rows.
        EXPECT_EQ(c.value.hasMember("a"), c.type == kJsonTypeObject);
        EXPECT_EQ(c.value.get(0).isValid(), c.type == kJsonTypeArray);
        EXPECT_EQ(c.value.get("a").isValid(), c.type == kJsonTypeObject);
    }
}

// The fraction is dropped toward zero before the range decides: 2147483647.9 still gives INT_MAX,
// while 2147483648.0 gives INT_MIN. C++ leaves an out-of-range double-to-int cast undefined, so
// the range has to be settled before casting. INT_MIN is therefore ambiguous to a caller: it may
// be the stored number or the answer for NaN.
TEST(JsonValue, AsIntTruncatesAndMapsTheUnrepresentableToIntMin) {
    const struct {
        double value;
        int expected;
    } cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {0.0, 0},
        {2147483647.0, INT_MAX},
        {2147483647.9, INT_MAX},
        {-2147483648.0, INT_MIN},
        {-2147483648.9, INT_MIN},
        {2147483648.0, INT_MIN},
        {3e9, INT_MIN},
        {-3e9, INT_MIN},
        {std::numeric_limits<double>::quiet_NaN(), INT_MIN},
        {std::numeric_limits<double>::infinity(), INT_MIN},
        {-std::numeric_limits<double>::infinity(), INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Json(c.value).asInt(), c.expected) << c.value;
}

TEST(JsonValue, IntegerConstructionIsExact) {
    // Read as a double on purpose: asInt() also answers INT_MIN for numbers it cannot represent,
    // so it would hide a wrongly stored value. A double holds each 32-bit integer exactly.
    EXPECT_EQ(Json(INT_MIN).asDouble(), -2147483648.0);
    EXPECT_EQ(Json(INT_MAX).asInt(), INT_MAX);
}

TEST(JsonValue, AppendPromotesNullToArray) {
    Json j;
    j.append(Json(1));
    // A const value cannot be moved from, so this append has to copy, whereas the one above is
    // handed a temporary.
    const Json two(2);
    j.append(two);
    EXPECT_EQ(j.type(), kJsonTypeArray);
    EXPECT_EQ(j.size(), 2);
    EXPECT_EQ(j.get(1).asInt(), 2);
    EXPECT_EQ(j[0].asInt(), 1);
    EXPECT_FALSE(j.get(2).isValid());
    EXPECT_FALSE(j.get(-1).isValid());
    EXPECT_FALSE(j.at(2).isValid());
    // at() returns a reference and so needs an object to refer to even on a miss. Comparing
    // addresses shows that it is the shared value and not a fresh invalid one.
    EXPECT_EQ(&j.at(-1), &indexInvalid());
}

TEST(JsonValue, NestedMemberAssignmentBuildsObjects) {
    Json j;
    // Two promotions in one line: j turns from null into an object and gains a null "a", then that
    // null becomes an object in its turn to take "b".
    j["a"]["b"] = 1;
    EXPECT_TRUE(sameTree(jsonObject({{"a", jsonObject({{"b", Json(1)}})}}), j));
}

TEST(JsonValue, GetNeverInsertsButIndexingDoes) {
    Json j = jsonObject({{"a", Json(1)}});
    Json missing = j.get("x");
    EXPECT_FALSE(missing.isValid());
    EXPECT_TRUE(missing.isNull());
    EXPECT_EQ(missing.asInt(), 0);
    EXPECT_FALSE(missing.asBool());
    EXPECT_EQ(missing.asString(), "");
    // The const reference selects the const operator[], which only looks up. The same expression
    // on j itself would insert the member, as the second half of the test does.
    const Json& constJ = j;
    EXPECT_FALSE(constJ["x"].isValid());
    // Has to come before the mutable indexing below; it proves that none of the reads above left a
    // member behind.
    EXPECT_FALSE(j.hasMember("x"));

    // The inserted member is null and not invalid, because null can still be assigned to or
    // promoted while the invalid value refuses both.
    Json& inserted = j["x"];
    EXPECT_TRUE(inserted.isValid());
    EXPECT_EQ(inserted.type(), kJsonTypeNull);
    EXPECT_TRUE(j.hasMember("x"));
}

TEST(JsonValue, NoPromotionOfOtherKinds) {
    Json number(5);
    // A number has no members, yet operator[] must return a reference to something. It hands out
    // the shared invalid member instead of turning the number into an object.
    Json& target = number["a"];
    EXPECT_EQ(&target, &memberInvalid());
    EXPECT_FALSE(number.get("a").isValid());
    number.set("a", Json(1));
    number.append(Json(1));
    EXPECT_TRUE(sameTree(Json(5), number));

    // The invalid value is not null for promotion either.
    Json invalid = Json::invalid();
    // isNull() is true for the invalid value as well, so a promotion that asked isNull() instead
    // of the type would turn a failed lookup into an array here.
    invalid.append(Json(1));
    invalid.set("a", Json(1));
    EXPECT_EQ(invalid.type(), kJsonTypeInvalid);
    EXPECT_EQ(&invalid["a"], &memberInvalid());

    // Setting by index never promotes and ignores indexes outside the array.
    Json null;
    null.set(0, Json(1));
    EXPECT_EQ(null.type(), kJsonTypeNull);
    Json array = jsonArray({Json(1)});
    // Index 1 equals the size and is thus the first one outside: set() does not grow an array by
    // one. Of the four calls, the one with index 0 alone has an effect.
    array.set(1, Json(2));
    array.set(-1, Json(2));
    array.set(0, Json("x"));
    const Json three(3);
    array.set(5, three);
    EXPECT_TRUE(sameTree(jsonArray({Json("x")}), array));
}

TEST(JsonValue, SetReplacesAnExistingMember) {
    Json j = jsonObject({{"k", Json(1)}, {"other", Json(true)}});
    // The existing "k" is overwritten in place and not stored twice, "other" stays as it was, and
    // the absent "n" below is added.
    j.set("k", Json(2));
    const Json three(3);
    j.set("n", three);
    EXPECT_TRUE(sameTree(jsonObject({{"k", Json(2)}, {"other", Json(true)}, {"n", Json(3)}}), j));
}

TEST(JsonValue, CopiesAreDeep) {
    Json source = jsonObject({{"a", jsonArray({Json(1), jsonObject({{"b", Json("x")}})})}});
    // Text snapshot of the source. Each block below copies by another route (construction,
    // assignment, get(), storing in a holder) and then changes the copy deep inside; a shared node
    // would show up as a different text at the end.
    const std::string before = describeTree(source);

    Json copy(source);
    copy["a"].set(0, Json(9));
    copy["c"] = true;
    Json assigned;
    assigned = source;
    assigned["a"].append(Json(2));
    Json viaGet = source.get("a");
    viaGet.append(Json(3));
    // source["a"] refers into the source itself, but get(1) returns a copy of the inner object, so
    // writing "y" to it must leave the source's "x" alone.
    Json element = source["a"].get(1);
    element["b"] = "y";
    Json holder;
    holder.set("src", source);
    holder["src"]["a"].append(Json(4));

    EXPECT_EQ(describeTree(source), before);
    EXPECT_EQ(copy.get("a").get(0).asInt(), 9);
    // Two elements copied from the source plus the appended one.
    EXPECT_EQ(assigned.get("a").size(), 3);
}

TEST(JsonValue, SelfAssignmentAndSelfInsertion) {
    Json j = jsonObject({{"a", Json(1)}});
    Json& alias = j;
    // An assignment that released the old value before reading the new one would destroy its own
    // source here.
    j = alias;
    EXPECT_TRUE(sameTree(jsonObject({{"a", Json(1)}}), j));
    // A move normally leaves its source invalid. When source and target are the same handle, the
    // value must survive instead.
    j = std::move(alias);
    EXPECT_TRUE(sameTree(jsonObject({{"a", Json(1)}}), j));

    // Copies taken of the owner before they are stored.
    j.set("self", j);
    EXPECT_TRUE(sameTree(jsonObject({{"a", Json(1)}, {"self", jsonObject({{"a", Json(1)}})}}), j));
    Json array = jsonArray({Json(1)});
    array.append(array);
    EXPECT_TRUE(sameTree(jsonArray({Json(1), jsonArray({Json(1)})}), array));

    // A descendant assigned over its ancestor.
    Json tree = jsonObject({{"a", jsonObject({{"b", Json(2)}})}});
    // The right side lives inside the tree being overwritten, so it has to be taken out before the
    // old tree is released. {"a":{"b":2}} becomes {"b":2} here, and the move below reduces that to
    // 2.
    tree = tree["a"];
    EXPECT_TRUE(sameTree(jsonObject({{"b", Json(2)}}), tree));
    tree = std::move(tree["b"]);
    EXPECT_TRUE(sameTree(Json(2), tree));
}

TEST(JsonValue, MoveLeavesTheTargetWithTheValue) {
    Json source = jsonArray({Json(1)});
    Json target(std::move(source));
    EXPECT_TRUE(sameTree(jsonArray({Json(1)}), target));
    source = Json("again");  // a moved-from handle may be assigned to
    EXPECT_EQ(source.asString(), "again");
}

// Every read of a handle moved from, by construction or by assignment, of
// any kind, answers as the invalid value does; writes change nothing.
TEST(JsonValue, MovedFromHandlesReadAsInvalid) {
    const Json kinds[] = {Json(),         Json(true),           Json(7),
                          Json("text"),   jsonArray({Json(1)}), jsonObject({{"a", Json(1)}}),
                          Json::invalid()};
    for (const Json& kind : kinds) {
        for (bool byAssignment : {false, true}) {
            // A fresh copy for each pass, because the move uses it up and the two ways of moving
            // need the same start.
            Json source = kind;
            Json target;
            // In the other branch a temporary takes the value and drops it at once; what counts is
            // the state of the source left behind.
            if (byAssignment)
                target = std::move(source);
            else
                Json(std::move(source)).type();
            EXPECT_EQ(source.type(), kJsonTypeInvalid) << describeTree(kind);
            EXPECT_FALSE(source.isValid());
            EXPECT_TRUE(source.isNull());
            EXPECT_EQ(source.size(), -1);
            EXPECT_EQ(source.asInt(), 0);
            EXPECT_EQ(source.asString(), "");
            EXPECT_FALSE(source.hasMember("a"));
            EXPECT_FALSE(source.get("a").isValid());
            // find() reports a miss with a null pointer, unlike get(), which returns an invalid
            // value, and at(), which returns the shared one.
            EXPECT_EQ(source.find("a"), nullptr);
            EXPECT_EQ(&source.at(0), &indexInvalid());
            // Empty text, not "null": a handle moved from can be told from a real null in what it
            // writes.
            EXPECT_EQ(source.toString(), "");
            EXPECT_FALSE(Json(source).isValid());
            source["a"] = 1;
            source.append(Json(2));
            EXPECT_EQ(source.type(), kJsonTypeInvalid);
        }
    }
}

// Beyond a few members objects are found by hash: every member must still
// be found, replaced in place and copied, with names that collide in any
// table size.
TEST(JsonValue, LargeObjectsFindReplaceAndCopyEveryMember) {
    Json object;
    for (int i = 0; i < 300; ++i)
        object.set("m" + std::to_string(i), Json(i));
    // Replaces members 0, 3, 6 and so on through operator[], so that both ways of writing go
    // through the lookup of a large object.
    for (int i = 0; i < 300; i += 3)
        object["m" + std::to_string(i)] = Json(-i);
    // The empty name is an ordinary member and brings the total to 301.
    object.set("", Json(1000));
    // The copy has to be taken first, since the move on the next line empties the object.
    const Json copy = object;
    Json moved = std::move(object);
    // Both trees are searched, because a lookup table that still referred to the original's
    // storage would fail in the copy or after the move. The cast gives both list entries the same
    // pointer type, which the braces need.
    for (const Json* tree : {&copy, static_cast<const Json*>(&moved)}) {
        int members = 0;
        // Counting the visits finds a name stored twice, which find() would hide by returning one
        // of the two.
        tree->forEachMember([&](const std::string&, const Json&) { ++members; });
        EXPECT_EQ(members, 301);
        for (int i = 0; i < 300; ++i) {
            const Json* found = tree->find("m" + std::to_string(i));
            ASSERT_NE(found, nullptr) << i;
            EXPECT_EQ(found->asInt(), i % 3 == 0 ? -i : i);
        }
        EXPECT_EQ(tree->get("").asInt(), 1000);
        EXPECT_EQ(tree->find("m300"), nullptr);
    }
}

TEST(JsonValue, StringConstructionCopiesBytes) {
    // The length is passed because the zero byte would end a C string after "a". The five bytes
    // are a, zero, b and the two bytes of one UTF-8 character.
    const std::string bytes("a\0b\xC3\xA9", 5);
    EXPECT_EQ(Json(bytes).asString(), bytes);
    EXPECT_EQ(Json("text").asString(), "text");
    EXPECT_EQ(Json(static_cast<const char*>(nullptr)).asString(), "");
}

// Nothing may change the shared invalid values, or every later failed
// lookup in the process would answer with whatever was stored there.
TEST(JsonValue, SharedInvalidValuesCannotBeChanged) {
    // Indexing a number by name yields the shared invalid member, so each statement on number["a"]
    // below tries another way of writing to it.
    Json number(5);
    number["a"] = 7;
    number["a"] = Json(jsonObject({{"x", Json(1)}}));
    const Json copy(3);
    number["a"] = copy;
    // Moving out is a write too: it would normally change the source, which here is the shared
    // value itself.
    Json stolen(std::move(number["a"]));
    Json movedInto;
    movedInto = std::move(indexInvalid());
    // The second index is applied to the shared value, which must refuse promotion just as any
    // other invalid value does.
    number["a"]["b"] = 1;
    number["a"].append(Json(1));

    EXPECT_FALSE(stolen.isValid());
    EXPECT_FALSE(movedInto.isValid());
    for (Json* shared : {&indexInvalid(), &memberInvalid()}) {
        EXPECT_EQ(shared->type(), kJsonTypeInvalid);
        EXPECT_EQ(shared->toString(), "");
    }
    EXPECT_FALSE(Json(5).get("a").isValid());
}

TEST(JsonValue, SharedInvalidValuesAreCreatedOnce) {
    // Sized before the threads start, so the references they hold stay good, and each thread
    // writes its own slot, so no lock is needed.
    std::vector<Json*> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = &memberInvalid(); });
    // The joins must precede the comparison; until then the slots may still be being written.
    for (auto& t : threads)
        t.join();
    for (Json* p : seen)
        EXPECT_EQ(p, &memberInvalid());
    // Two separate objects, so the address tells a failed index from a failed name.
    EXPECT_NE(&indexInvalid(), &memberInvalid());
}

TEST(JsonValue, CopyFreeAccessors) {
    Json j = jsonObject({{"s", Json("text")}, {"list", jsonArray({Json(1), Json(2)})}});
    ASSERT_NE(j.find("s"), nullptr);
    EXPECT_EQ(j.find("s")->asStringView(), "text");
    EXPECT_EQ(j.find("missing"), nullptr);
    EXPECT_EQ(Json(1).find("s"), nullptr);
    EXPECT_FALSE(j.hasMember("missing"));

    // Refers into j without copying, so it holds only while j lives and the member stays in place.
    const Json& list = *j.find("list");
    EXPECT_EQ(list.at(1).asInt(), 2);
    EXPECT_EQ(&list.at(1), &list.at(1));
    EXPECT_EQ(&j.at(0), &indexInvalid());
    EXPECT_EQ(Json(5).asStringView(), "");

    std::vector<std::string> names;
    j.forEachMember([&](const std::string& name, const Json&) { names.push_back(name); });
    // The order of the visits is not part of the contract, so the names are sorted before
    // comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"list", "s"}));
    int calls = 0;
    // An array has no members: the visitor is not called for its elements.
    list.forEachMember([&](const std::string&, const Json&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace sdk
