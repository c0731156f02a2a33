/*
 * Sends object graphs through KeyedArchiver and KeyedUnarchiver and checks the values, the shared
 * references, the errors and the exact bytes. Small record classes write their fields under string
 * keys and read them back under the same keys; they are registered by name, because the reader
 * makes objects from the class names it finds in an archive. Damaged input is made by parsing a
 * good archive into a Value tree, editing its object table and writing it back, by overwriting
 * bytes, or by building the tree by hand. The class registry and the tables kept by each thread
 * outlive a single archive, so the order of registrations, archives and reads inside a test
 * matters.
 */
#include "platform/data/KeyedArchiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "platform/data/KeyedUnarchiver.h"
#include "platform/data/PropertyList.h"
#include "platform/foundation/testsupport/TempDir.h"

namespace platform {
namespace {

// ---- Small record classes, shaped like the records both processes exchange.

class Face : public Coding {
 public:
  // The two are coded differently: x goes through single precision, y stays a double. A value such
  // as 0.25 is exact in both, while 0.1 comes back changed in x and unchanged in y.
  double x = 0, y = 0;
  std::string label;

  std::string className() const override { return "TestFace"; }
  bool supportsSecureCoding() const override { return true; }
  void encodeWithCoder(KeyedArchiver& c) const override {
    c.encodeFloat(static_cast<float>(x), "x");
    c.encodeDouble(y, "y");
    c.encodeString(label, "label");
  }
  bool initWithCoder(KeyedUnarchiver& c) override {
    x = c.decodeFloat("x");
    y = c.decodeDouble("y");
    // An absent label and an empty one both end up as "" here. A field that must tell them apart
    // stays optional, as Photo::note does.
    label = c.decodeString("label").value_or("");
    return true;
  }
};

// The main record of the tests, with scalars, optional fields, inline data, a dictionary of plain
// values, a shared child and a link to its own kind. The sample archives kept as files contain it,
// so renaming, adding or dropping a key here changes bytes that are compared with those files.
class Photo : public Coding {
 public:
  std::string name;
  std::optional<std::string> note;  // written only when set
  std::string url;
  std::int32_t grade = 0;
  std::int64_t width = 0;
  std::uint64_t inode = 0;
  double ratio = 0;
  bool external = false;
  std::optional<Date> created;
  Data thumb;
  Value header;  // a dictionary of plain values
  std::shared_ptr<Face> face;
  std::vector<std::shared_ptr<Face>> faces;
  std::shared_ptr<Photo> next;

  std::string className() const override { return "TestPhoto"; }
  bool supportsSecureCoding() const override { return true; }
  void encodeWithCoder(KeyedArchiver& c) const override {
    c.encodeString(name, "name");
    // The key is left out when there is no note, and the decoder then gives nullopt. Writing an
    // empty string instead would read back as a note that is set.
    if (note) c.encodeString(*note, "note");
    c.encodeUrl(url, "url");
    c.encodeInt32(grade, "grade");
    c.encodeInt64(width, "width");
    c.encodeUInt64(inode, "inode");
    c.encodeDouble(ratio, "ratio");
    c.encodeBool(external, "external");
    if (created) c.encodeDate(*created, "created");
    c.encodeData(thumb, "thumb");
    c.encodeObject(header, "header");
    // A null pointer is still written, as a reference to entry 0 of the object table, so the key
    // is present even when there is no face. That differs from note and created, whose keys are
    // missing when unset.
    c.encodeObject(face, "face");
    c.encodeObjects(faces, "faces");
    c.encodeObject(next, "next");
  }
  bool initWithCoder(KeyedUnarchiver& c) override {
    name = c.decodeString("name").value_or("");
    note = c.decodeString("note");
    url = c.decodeUrl("url").value_or("");
    grade = c.decodeInt32("grade");
    width = c.decodeInt64("width");
    inode = c.decodeUInt64("inode");
    ratio = c.decodeDouble("ratio");
    external = c.decodeBool("external");
    created = c.decodeDate("created");
    thumb = c.decodeData("thumb").value_or(Data{});
    // The list has to cover what the nested values hold, not just the outer dictionary: the header
    // of makePhoto contains another dictionary, an array, strings and numbers. Dates are not
    // listed, so a header holding one would be refused under secure decoding.
    header = c.decodeObjectOfClasses("header", {ArchiveClass::kDictionary, ArchiveClass::kArray,
                                                ArchiveClass::kString, ArchiveClass::kNumber, ArchiveClass::kData});
    // Names the class allowed for this field alone. The list the caller gave for the root does not
    // need to contain TestFace, and a TestPhoto stored here is refused even when the root list
    // allows it.
    face = c.decodeObjectOfClass<Face>("face", "TestFace");
    faces = c.decodeArrayOfObjectsOfClass<Face>("faces", "TestFace").value_or(std::vector<std::shared_ptr<Face>>{});
    // Decodes the next photo from inside this one, so a chain of photos nests one level deeper per
    // link and counts towards the reader's depth limit.
    next = c.decodeObjectOfClass<Photo>("next", "TestPhoto");
    return true;
  }
};

// Takes its fields and coding from Photo and changes the stored class name. What lets it pass a
// class list that names TestPhoto is the superclass name given at registration, not the C++ base
// class.
class VideoPhoto : public Photo {
 public:
  std::string className() const override { return "TestVideoPhoto"; }
};

// Not secure-coded: only the program's own stores may hold it.
class Legacy : public Coding {
 public:
  std::string text;
  // Does not override supportsSecureCoding, and the tests rely on the default answer being no: an
  // archiver that requires secure coding fails on this class, and a read with a class list refuses
  // it even when the list names it.
  std::string className() const override { return "TestLegacy"; }
  void encodeWithCoder(KeyedArchiver& c) const override { c.encodeString(text, "text"); }
  bool initWithCoder(KeyedUnarchiver& c) override {
    text = c.decodeString("text").value_or("");
    return true;
  }
};

// A node of a graph that may be cyclic.
class Node : public Coding {
 public:
  // A strong pointer, so two nodes that refer to each other keep themselves alive. Tests that
  // build or decode such a pair reset one link afterwards.
  std::shared_ptr<Node> other;
  std::string className() const override { return "TestNode"; }
  bool supportsSecureCoding() const override { return true; }
  void encodeWithCoder(KeyedArchiver& c) const override { c.encodeObject(other, "other"); }
  bool initWithCoder(KeyedUnarchiver& c) override {
    // In a cycle one of the nodes is handed out before its own initWithCoder has returned. This
    // therefore just stores the pointer and reads nothing through it.
    other = c.decodeObjectOfClass<Node>("other", "TestNode");
    return true;
  }
};

// Each test's SetUp calls this, and call_once keeps it to a single registration per process. The
// names must equal what className() returns, since that is the text stored in the archive.
// TestSwapped is not registered here because the test that uses it begins by expecting an unknown
// class.
void registerTestClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    CodingRegistry::registerClass<Face>("TestFace");
    CodingRegistry::registerClass<Photo>("TestPhoto");
    // The second argument is the name of the superclass. It makes TestVideoPhoto acceptable
    // wherever TestPhoto is allowed, but not the other way round.
    CodingRegistry::registerClass<VideoPhoto>("TestVideoPhoto", "TestPhoto");
    CodingRegistry::registerClass<Legacy>("TestLegacy");
    CodingRegistry::registerClass<Node>("TestNode");
  });
}

std::shared_ptr<Face> makeFace(double x, std::string label) {
  auto f = std::make_shared<Face>();
  f->x = x;
  // Doubling is exact in binary floating point, so makeFace(0.1, ...) gives a y that equals the
  // literal 0.2.
  f->y = x * 2;
  f->label = std::move(label);
  return f;
}

// Builds new objects with the same values on each call. Two photos from here share no object, yet
// archived separately they give the same bytes, which the test of nested archives relies on.
std::shared_ptr<Photo> makePhoto() {
  auto p = std::make_shared<Photo>();
  p->name = "IMG_0001.JPG";
  p->url = "file:///home/user/Pictures/IMG_0001.JPG";
  p->grade = -3000;
  p->width = 6000;
  // 18446744073709551614, which is above the largest signed 64-bit value. It survives only if the
  // number stays unsigned all the way through the archive.
  p->inode = std::numeric_limits<std::uint64_t>::max() - 1;
  p->ratio = 1.5;
  p->external = true;
  // A quarter of a second is exact in binary, so the test can compare dates for equality after the
  // round trip.
  p->created = Date::fromTimeIntervalSince1970(1600000000.25);
  p->thumb = Data{1, 2, 3, 4, 5};
  p->header = Value(Value::Dictionary{{"PixelWidth", 6000},
                                      {"Orientation", 6},
                                      {"{GPS}", Value(Value::Dictionary{{"Latitude", 31.2}})},
                                      {"Keywords", Value(Value::Array{"a", "b"})}});
  p->face = makeFace(0.25, "one");
  p->faces = {p->face, makeFace(0.5, "two")};  // the first face is shared with `face`
  return p;
}

class KeyedArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { registerTestClasses(); }
};

// Reads the result as a plain property list instead of through the unarchiver, so a mistake that
// writer and reader made alike would still show.
TEST_F(KeyedArchiveTest, UsesTheStandardLayout) {
  auto photo = makePhoto();
  photo->note = photo->name;  // the same text twice
  auto bytes = KeyedArchiver::archivedData(Value(photo), true);
  ASSERT_TRUE(bytes);
  PlistFormat format;
  auto archive = PropertyList::read(*bytes, nullptr, &format);
  ASSERT_TRUE(archive);
  EXPECT_EQ(format, PlistFormat::Binary);
  EXPECT_EQ(archive->valueForKey("$archiver"), Value("NSKeyedArchiver"));
  EXPECT_EQ(archive->valueForKey("$version"), Value(100000));
  const Value& objects = archive->valueForKey("$objects");
  EXPECT_EQ(objects.at(0), Value("$null"));
  // The top dictionary holds no object, only a UID, which is an index into $objects. The entry
  // found there names its class by a second UID, so two lookups lead from the root to its class
  // name.
  const auto root = archive->valueForKey("$top").valueForKey("root").asUid();
  ASSERT_TRUE(root);
  const Value& entry = objects.at(root->value);
  const Value& cls = objects.at(entry.valueForKey("$class").asUid()->value);
  EXPECT_EQ(cls.valueForKey("$classname"), Value("TestPhoto"));
  // The chain starts with the class itself and goes up to the root class. TestPhoto was registered
  // without a superclass, so nothing stands between the two.
  EXPECT_EQ(cls.valueForKey("$classes"), Value(Value::Array{"TestPhoto", "NSObject"}));
  // Plain values sit in the object; strings are objects referenced by UID, stored once.
  EXPECT_EQ(entry.valueForKey("width"), Value(6000));
  EXPECT_EQ(entry.valueForKey("name"), entry.valueForKey("note"));
  // Needed beside the comparison above: two equal strings stored inline would also compare equal,
  // whereas two equal UIDs mean that both fields refer to one string entry.
  EXPECT_TRUE(entry.valueForKey("name").isUid());
  // A null object is a reference to entry 0.
  EXPECT_EQ(entry.valueForKey("next"), Value(Uid{0}));
}

TEST_F(KeyedArchiveTest, RoundTripsARecordGraphKeepingSharedObjectsShared) {
  auto photo = makePhoto();
  // A second call rather than a copy, so the two photos have faces of their own and the sharing
  // checked below is sharing inside one photo.
  photo->next = makePhoto();
  photo->next->name = "IMG_0002.JPG";
  // Makes the second photo lack the created key, so a set date and an absent one are both covered
  // by a single archive.
  photo->next->created.reset();
  Error error;
  auto bytes = KeyedArchiver::archivedData(Value(photo), true, &error);
  ASSERT_TRUE(bytes) << error.description();
  auto back = KeyedUnarchiver::unarchivedObjectOfClass<Photo>(*bytes, "TestPhoto", &error);
  ASSERT_TRUE(back) << error.description();

  EXPECT_EQ(back->name, "IMG_0001.JPG");
  EXPECT_FALSE(back->note);
  EXPECT_EQ(back->url, photo->url);
  EXPECT_EQ(back->grade, -3000);
  EXPECT_EQ(back->width, 6000);
  EXPECT_EQ(back->inode, photo->inode);
  EXPECT_EQ(back->ratio, 1.5);
  EXPECT_TRUE(back->external);
  EXPECT_EQ(back->created, photo->created);
  EXPECT_EQ(back->thumb, photo->thumb);
  EXPECT_EQ(back->header, photo->header);
  ASSERT_TRUE(back->face);
  EXPECT_EQ(back->face->label, "one");
  // Exact although x is stored in single precision, because 0.25 is a power of two.
  EXPECT_EQ(back->face->x, 0.25);
  ASSERT_EQ(back->faces.size(), 2u);
  // Compares pointers, not contents. Two faces with equal fields would fail here.
  EXPECT_EQ(back->faces[0], back->face);  // one object, as it was written
  EXPECT_EQ(back->faces[1]->label, "two");
  ASSERT_TRUE(back->next);
  EXPECT_EQ(back->next->name, "IMG_0002.JPG");
  EXPECT_FALSE(back->next->created);
  // The end of the chain was written as a reference to entry 0 and has to come back as a null
  // pointer, not as an empty photo.
  EXPECT_FALSE(back->next->next);
}

TEST_F(KeyedArchiveTest, FloatsReadBackAsTheNearestSinglePrecisionValue) {
  auto f = makeFace(0.1, "x");
  auto back = KeyedUnarchiver::unarchivedObjectOfClass<Face>(*KeyedArchiver::archivedData(Value(f)), "TestFace");
  ASSERT_TRUE(back);
  // 0.1f widened to double is about 0.10000000149, so the expected value must go through float as
  // well. Comparing with 0.1 would fail.
  EXPECT_EQ(back->x, static_cast<double>(0.1f));
  EXPECT_EQ(back->y, 0.2);
}

TEST_F(KeyedArchiveTest, DecodesCyclesToTheSameObjects) {
  auto a = std::make_shared<Node>(), b = std::make_shared<Node>();
  a->other = b;
  b->other = a;
  auto bytes = KeyedArchiver::archivedData(Value(a), true);
  a->other.reset();  // break the cycle for the test's own cleanup
  ASSERT_TRUE(bytes);
  auto back = KeyedUnarchiver::unarchivedObjectOfClass<Node>(*bytes, "TestNode");
  ASSERT_TRUE(back && back->other);
  // Following two links leads back to the very object that was returned as the root, so the reader
  // made each node once.
  EXPECT_EQ(back->other->other, back);
  // The decoded pair is a cycle of strong pointers too and would leak if left closed.
  back->other->other.reset();
}

// Hands over a reduced copy of every photo, counting the questions per object.
class ReducingDelegate : public KeyedArchiverDelegate {
 public:
  // Keyed by address without owning the objects. The originals must stay alive while the counts
  // are in use, because the address of a freed object can be given to a new one.
  std::map<const Coding*, int> asked;
  std::shared_ptr<Coding> willEncodeObject(KeyedArchiver&, const std::shared_ptr<Coding>& object) override {
    ++asked[object.get()];
    // Objects of other classes pass through unchanged. A photo of a derived class would be
    // replaced by a plain Photo and so be stored as TestPhoto.
    if (auto p = std::dynamic_pointer_cast<Photo>(object)) {
      // A fresh object for each question. If the archiver asked twice about one photo, two
      // separate copies would be written, and the test that expects one shared object would
      // notice.
      auto reduced = std::make_shared<Photo>();
      reduced->name = p->name;
      reduced->inode = p->inode;
      return reduced;
    }
    return object;
  }
};

TEST_F(KeyedArchiveTest, DelegateSubstitutesEveryObjectOnceRootIncluded) {
  auto p1 = makePhoto(), p2 = makePhoto();
  p2->name = "second";
  ReducingDelegate delegate;
  auto single = KeyedArchiver::archivedData(Value(p1), false, nullptr, &delegate);
  ASSERT_TRUE(single);
  // The lookup inserts 0 for an address that was not counted, so a root the delegate was not asked
  // about fails this check instead of causing an error.
  EXPECT_EQ(delegate.asked[p1.get()], 1);
  auto root = KeyedUnarchiver::unarchivedObjectOfClass<Photo>(*single, "TestPhoto");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, p1->name);
  EXPECT_FALSE(root->face);  // the reduced copy carries no face

  // The first archive already counted p1. Without clearing, the count would be 2 after the second
  // archive even when it asks just once.
  delegate.asked.clear();
  auto list = KeyedArchiver::archivedData(Value(Value::Array{p1, p1, p2}), false, nullptr, &delegate);
  ASSERT_TRUE(list);
  EXPECT_EQ(delegate.asked[p1.get()], 1);
  EXPECT_EQ(delegate.asked[p2.get()], 1);
  Value back = KeyedUnarchiver::unarchivedObjectOfClasses(*list, {ArchiveClass::kArray, "TestPhoto"});
  ASSERT_EQ(back.size(), 3u);
  // Both positions held p1, so they must come back as one object: the replacement is shared just
  // as the original was.
  EXPECT_EQ(back.at(0).object<Photo>(), back.at(1).object<Photo>());
  EXPECT_EQ(back.at(2).object<Photo>()->name, "second");
  // makePhoto sets the width to 6000 and the reduced copy leaves it at 0, which shows that the
  // copy was written and not the original.
  EXPECT_EQ(back.at(2).object<Photo>()->width, 0);
}

TEST_F(KeyedArchiveTest, PlainValuesAndNullRoundTripAtTheRoot) {
  const Value plain(Value::Dictionary{
      {"list", Value(Value::Array{1, "x", Data{9}, Date::fromTimeIntervalSince1970(5), 2.5, true})},
      {"$key", "escaped"},
      {"nested", Value(Value::Dictionary{{"k", Value(Value::Array{})}})},
  });
  const ClassSet all{ArchiveClass::kDictionary, ArchiveClass::kArray, ArchiveClass::kString,
                     ArchiveClass::kNumber,     ArchiveClass::kData,  ArchiveClass::kDate};
  auto bytes = KeyedArchiver::archivedData(plain, true);
  ASSERT_TRUE(bytes);
  Error error;
  EXPECT_EQ(KeyedUnarchiver::unarchivedObjectOfClasses(*bytes, all, &error), plain) << error.description();
  EXPECT_EQ(KeyedUnarchiver::unarchiveObject(*bytes), plain);

  Error nullError;
  auto null = KeyedArchiver::archivedData(Value());
  ASSERT_TRUE(null);
  EXPECT_TRUE(KeyedUnarchiver::unarchivedObjectOfClasses(*null, all, &nullError).isNull());
  // A null result also stands for failure, so only the untouched error tells that a null was
  // really read.
  EXPECT_TRUE(nullError.domain.empty());
}

TEST_F(KeyedArchiveTest, SecureDecodingAcceptsOnlyTheNamedClasses) {
  auto photo = makePhoto();
  auto video = std::make_shared<VideoPhoto>();
  video->name = "clip";
  auto legacy = std::make_shared<Legacy>();
  legacy->text = "old";
  // Archived without requiring secure coding, as are the others here, so that the refusals in the
  // table come from the reader. The legacy object could not be written otherwise.
  const auto photoBytes = *KeyedArchiver::archivedData(Value(photo));
  const auto videoBytes = *KeyedArchiver::archivedData(Value(video));
  const auto legacyBytes = *KeyedArchiver::archivedData(Value(legacy));
  const auto listBytes = *KeyedArchiver::archivedData(Value(Value::Array{photo, "text"}));
  const auto dateBytes = *KeyedArchiver::archivedData(Value(Value::Array{Date::now()}));

  struct Row {
    const char* name;
    // A reference, so the rows do not copy the archives. The constants above must outlive the
    // table.
    const Data& bytes;
    ClassSet allowed;
    std::int64_t code;  // 0: accepted
  } rows[] = {
      {"the class itself", photoBytes, {"TestPhoto"}, 0},
      {"a registered subclass of an allowed class", videoBytes, {"TestPhoto"}, 0},
      {"the root of all classes", photoBytes, {ArchiveClass::kObject}, 0},
      {"a class not in the list", photoBytes, {"TestFace"}, kDataErrorClassNotAllowed},
      {"a base class is not its subclass", photoBytes, {"TestVideoPhoto"}, kDataErrorClassNotAllowed},
      {"a class without secure coding", legacyBytes, {"TestLegacy"}, kDataErrorClassNotAllowed},
      {"an array element not in the list", listBytes, {ArchiveClass::kArray, "TestPhoto"}, kDataErrorClassNotAllowed},
      {"array with all its elements listed", listBytes, {ArchiveClass::kArray, "TestPhoto", ArchiveClass::kString}, 0},
      {"the array class missing", listBytes, {"TestPhoto", ArchiveClass::kString}, kDataErrorClassNotAllowed},
      {"a date where dates are not listed", dateBytes, {ArchiveClass::kArray}, kDataErrorClassNotAllowed},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Error error;
    const Value v = KeyedUnarchiver::unarchivedObjectOfClasses(r.bytes, r.allowed, &error);
    if (r.code == 0) {
      EXPECT_FALSE(v.isNull()) << error.description();
      // An accepted read must leave the error as it was, not merely return a value.
      EXPECT_TRUE(error.domain.empty());
    } else {
      EXPECT_TRUE(v.isNull());
      EXPECT_EQ(error.code, r.code) << error.message;
    }
  }
  // The program's own stores read without a class list, legacy classes included.
  EXPECT_EQ(KeyedUnarchiver::unarchiveObject(legacyBytes).object<Legacy>()->text, "old");
  // An archiver that requires secure coding refuses such a class.
  Error error;
  // The same object archived without trouble above, when secure coding was not required. Here the
  // refusal comes from the writer, before there are any bytes.
  EXPECT_FALSE(KeyedArchiver::archivedData(Value(legacy), true, &error));
  EXPECT_EQ(error.code, kDataErrorClassNotAllowed);
}

// ---- Damaged and hostile archives.

Data mutate(const Data& archive, const std::function<void(Value::Array& objects, Value::Dictionary& top)>& edit) {
  // The edit is made on the parsed tree, so the result is again a well-formed property list and
  // the failure has to come from the layer that reads the object graph. The input must be a valid
  // archive, because the results here are dereferenced unchecked.
  Value v = *PropertyList::read(archive);
  auto& dict = *v.asDictionary();
  // Both keys exist in an archive, so these lookups insert nothing, and the two references stay
  // good while the edit runs.
  edit(*dict["$objects"].asArray(), *dict["$top"].asDictionary());
  return *PropertyList::write(v, PlistFormat::Binary);
}

// The version stands beside $objects and $top, the two parts that mutate hands to its callback, so
// changing it takes a function of its own.
Data withVersion(const Data& archive, std::int64_t version) {
  Value v = *PropertyList::read(archive);
  (*v.asDictionary())["$version"] = version;
  return *PropertyList::write(v, PlistFormat::Binary);
}

// The index of the first object entry whose class is `className`.
std::uint64_t entryOf(const Value::Array& objects, const std::string& className) {
  // Gives 0 when nothing matches. Index 0 holds the "$null" text, which has no class, so it cannot
  // be a real match in a valid archive.
  for (std::uint64_t i = 0; i < objects.size(); ++i) {
    const auto cls = objects[i].valueForKey("$class").asUid();
    // The check goes through the $class reference, so it finds an instance. The class entry itself
    // also carries $classname but has no $class, and is passed over.
    if (cls && objects[cls->value].valueForKey("$classname") == Value(className)) return i;
  }
  return 0;
}

// `count` nodes, each referring to the next, written by hand (the archiver itself refuses graphs this deep).
Data nodeChain(std::uint64_t count) {
  // Entry 0 is the null marker and entry 1 the class, so the nodes start at index 2, which is what
  // the root refers to. The count must be at least 1 for that reference to be valid.
  Value::Array objects{"$null", Value(Value::Dictionary{{"$classname", "TestNode"},
                                                        {"$classes", Value(Value::Array{"TestNode", "NSObject"})}})};
  for (std::uint64_t i = 0; i < count; ++i) {
    // The size is read before this node is appended, so it is the node's own index and size plus
    // one is its successor. With a count of 3 the nodes sit at 2, 3 and 4, refer to 3 and 4, and
    // the last refers to 0, which is null.
    const std::uint64_t next = i + 1 < count ? objects.size() + 1 : 0;
    objects.push_back(Value(Value::Dictionary{{"$class", Uid{1}}, {"other", Uid{next}}}));
  }
  Value archive(Value::Dictionary{{"$archiver", "NSKeyedArchiver"},
                                  {"$version", 100000},
                                  {"$top", Value(Value::Dictionary{{"root", Uid{2}}})},
                                  {"$objects", Value(std::move(objects))}});
  return *PropertyList::write(archive, PlistFormat::Binary);
}

TEST_F(KeyedArchiveTest, FailsCleanlyOnDamagedOrHostileArchives) {
  const Data valid = *KeyedArchiver::archivedData(Value(makePhoto()), true);
  const Data list = *KeyedArchiver::archivedData(Value(Value::Array{1, 2}), true);
  // Arrays of arrays where each holds the next twice: a few bytes that expand to 2^40 elements.
  const Data exponential = [] {
    Value::Array objects{"$null", Value(Value::Dictionary{{"$classname", "NSArray"},
                                                          {"$classes", Value(Value::Array{"NSArray", "NSObject"})}})};
    for (std::uint64_t i = 0; i < 40; ++i) {
      // The array made in pass i sits at index i + 2 and holds index i + 3 twice. The last one, at
      // 41, refers to 42, the number added after the loop. The nesting is only 40 levels, below
      // the depth limit, so the reader must bound the amount of work as well as the depth.
      const Uid next{i + 3};
      objects.push_back(Value(Value::Dictionary{{"$class", Uid{1}}, {"NS.objects", Value(Value::Array{next, next})}}));
    }
    objects.push_back(Value(7));
    Value archive(Value::Dictionary{{"$archiver", "NSKeyedArchiver"},
                                    {"$version", 100000},
                                    {"$top", Value(Value::Dictionary{{"root", Uid{2}}})},
                                    {"$objects", Value(std::move(objects))}});
    return *PropertyList::write(archive, PlistFormat::Binary);
  }();
  // Returns a reference into the table being edited. The valid archive contains a single photo, so
  // the first match is the root object.
  auto photoEntry = [](Value::Array& o) -> Value::Dictionary& { return *o[entryOf(o, "TestPhoto")].asDictionary(); };

  struct Row {
    const char* name;
    // Held by value, because most rows build their bytes in place and nothing else would keep them
    // alive.
    Data bytes;
    std::int64_t code;
  } rows[] = {
      {"not a property list", dataFromString("garbage"), kDataErrorMalformed},
      {"a plain property list", *PropertyList::write(Value(Value::Dictionary{{"a", 1}}), PlistFormat::Binary),
       kDataErrorMalformed},
      {"control: an untouched copy", mutate(valid, [](auto&, auto&) {}), 0},
      {"unknown version", withVersion(valid, 99), kDataErrorMalformed},
      {"dangling root", mutate(valid, [](auto&, auto& top) { top["root"] = Uid{100000}; }), kDataErrorMalformed},
      {"root is not a reference", mutate(valid, [](auto&, auto& top) { top["root"] = 5; }), kDataErrorDecodeFailed},
      {"first entry not $null", mutate(valid, [](auto& o, auto&) { o[0] = "x"; }), kDataErrorMalformed},
      {"field refers past the table",
       mutate(valid, [&](auto& o, auto&) { photoEntry(o)["face"] = Uid{o.size() + 7}; }), kDataErrorMalformed},
      {"object without a class",
       mutate(valid, [&](auto& o, auto&) { photoEntry(o).erase("$class"); }), kDataErrorMalformed},
      {"class reference out of range",
       mutate(valid, [&](auto& o, auto&) { photoEntry(o)["$class"] = Uid{999999}; }), kDataErrorMalformed},
      {"unknown class",
       mutate(valid, [](auto& o, auto&) {
         // Renames the class entry, so each face that refers to it is affected at once. Its
         // $classes chain still names TestFace, and the read is nevertheless expected to fail with
         // an unknown class.
         for (auto& e : o)
           if (e.valueForKey("$classname") == Value("TestFace")) (*e.asDictionary())["$classname"] = "Nope";
       }),
       kDataErrorUnknownClass},
      {"a photo where a face is allowed",
       mutate(valid, [&](auto& o, auto&) {
         auto& p = photoEntry(o);
         // The face entry is given the photo's class reference. The root list allows TestPhoto,
         // yet the read must fail, because the face field accepts only TestFace.
         const auto self = entryOf(o, "TestPhoto");
         (*o[p["face"].asUid()->value].asDictionary())["$class"] = o[self].valueForKey("$class");
       }),
       kDataErrorClassNotAllowed},
      {"string where a number belongs", mutate(valid, [&](auto& o, auto&) { photoEntry(o)["width"] = "wide"; }),
       kDataErrorDecodeFailed},
      {"32-bit field out of range", mutate(valid, [&](auto& o, auto&) { photoEntry(o)["grade"] = 1ll << 40; }),
       kDataErrorDecodeFailed},
      {"number where a string belongs",
       mutate(valid, [&](auto& o, auto&) { photoEntry(o)["name"] = photoEntry(o)["width"]; }),
       kDataErrorDecodeFailed},
      {"array that contains itself",
       mutate(list, [](auto& o, auto& top) {
         // The array's only element becomes a reference to the array itself. A cycle of objects
         // decodes, but one made of collections is expected to be refused as malformed.
         const auto root = top["root"].asUid()->value;
         (*o[root].asDictionary())["NS.objects"] = Value(Value::Array{Uid{root}});
       }),
       kDataErrorMalformed},
      {"array holding a non-reference",
       mutate(list, [](auto& o, auto& top) {
         (*o[top["root"].asUid()->value].asDictionary())["NS.objects"] = Value(Value::Array{3});
       }),
       kDataErrorMalformed},
      {"objects nested beyond the limit", nodeChain(100000), kDataErrorLimitExceeded},
      {"exponential expansion", exponential, kDataErrorLimitExceeded},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Error error;
    // One list serves the whole table: the photo for most rows, the node for the long chain,
    // arrays and numbers for the edited lists. Faces are absent from it, and the untouched copy
    // still reads, because the photo names the class of its own fields.
    const Value v = KeyedUnarchiver::unarchivedObjectOfClasses(
        r.bytes, {"TestPhoto", "TestNode", ArchiveClass::kArray, ArchiveClass::kNumber}, &error);
    if (r.code == 0) {
      EXPECT_FALSE(v.isNull()) << error.description();
    } else {
      EXPECT_TRUE(v.isNull());
      EXPECT_EQ(error.code, r.code) << error.message;
    }
  }
  // A long but legal chain reads.
  EXPECT_TRUE(KeyedUnarchiver::unarchivedObjectOfClass<Node>(nodeChain(150), "TestNode"));
}

TEST_F(KeyedArchiveTest, SurvivesRandomDamage) {
  auto photo = makePhoto();
  photo->next = makePhoto();
  const Data valid = *KeyedArchiver::archivedData(Value(photo), true);
  const Value parsed = *PropertyList::read(valid);
  const auto tableSize = parsed.valueForKey("$objects").size();
  // A fixed seed with a generator whose output the standard defines gives the same damage on each
  // run, so a failure can be repeated.
  std::mt19937 rng(99);
  const ClassSet allowed{"TestPhoto"};
  for (int i = 0; i < 2000; ++i) {
    // Byte damage exercises the property-list reader; reference damage, the graph reader.
    Data bytes;
    if (i % 2 == 0) {
      bytes = valid;
      for (int e = 0; e < 3; ++e) bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
    } else {
      Value v = parsed;
      auto& objects = *(*v.asDictionary())["$objects"].asArray();
      for (int e = 0; e < 3; ++e) {
        auto* entry = objects[rng() % objects.size()].asDictionary();
        // Some entries are plain strings or numbers and have no fields to damage. Such picks are
        // skipped, so a pass may make fewer than three changes.
        if (!entry || entry->empty()) continue;
        auto it = std::next(entry->begin(), static_cast<long>(rng() % entry->size()));
        // Indices run from 0 to two past the end of the table minus one, so tableSize and
        // tableSize + 1 are the ones out of range. Most of the damage is thus a reference that is
        // valid but points at the wrong entry, and it may replace a class reference or a list as
        // well as an ordinary field.
        it->second = Uid{rng() % (tableSize + 2)};
      }
      bytes = *PropertyList::write(v, PlistFormat::Binary);
    }
    Error error;
    const Value out = KeyedUnarchiver::unarchivedObjectOfClasses(bytes, allowed, &error);
    // Failing to decode is a correct outcome here. What the test asks is that the reader returns
    // at all and that a result has the allowed type.
    if (out.isNull()) continue;
    // Whatever decodes is a photo; break any cycle the damage made so the test does not leak.
    auto p = out.object<Photo>();
    ASSERT_TRUE(p);
    // Each hop clears the link it follows. If two photos point at each other, the first hop
    // empties the first link, the second hop empties the other, and the third finds null and ends
    // the loop.
    for (int hops = 0; p && hops < 4; ++hops) p = std::exchange(p->next, nullptr);
  }
}

TEST_F(KeyedArchiveTest, ReadsCollectionsAsOtherWritersStoreThem) {
  // Mutable collections and strings as their own objects, as another archiver writes them.
  auto cls = [](const char* name, std::initializer_list<Value> chain) {
    // Builds a class entry. The chain matters as much as the name: it lists the plain collection
    // or string class behind the mutable one.
    return Value(Value::Dictionary{{"$classname", name}, {"$classes", Value(Value::Array(chain))}});
  };
  // The position in this list is the UID by which others refer to an entry: 1 is the root
  // dictionary, 3 its key, 4 the array, 6 the text object, and 2, 5 and 7 are their classes.
  // Inserting an entry shifts the references after it.
  Value::Array objects{
      "$null",
      Value(Value::Dictionary{{"$class", Uid{2}}, {"NS.keys", Value(Value::Array{Uid{3}})},
                              {"NS.objects", Value(Value::Array{Uid{4}})}}),
      cls("NSMutableDictionary", {"NSMutableDictionary", "NSDictionary", "NSObject"}),
      "files",
      Value(Value::Dictionary{{"$class", Uid{5}}, {"NS.objects", Value(Value::Array{Uid{6}, Uid{0}})}}),
      cls("NSMutableArray", {"NSMutableArray", "NSArray", "NSObject"}),
      Value(Value::Dictionary{{"$class", Uid{7}}, {"NS.string", "a.jpg"}}),
      cls("NSMutableString", {"NSMutableString", "NSString", "NSObject"}),
  };
  Value archive(Value::Dictionary{{"$archiver", "NSKeyedArchiver"},
                                  {"$version", 100000},
                                  {"$top", Value(Value::Dictionary{{"root", Uid{1}}})},
                                  {"$objects", Value(std::move(objects))}});
  const Data bytes = *PropertyList::write(archive, PlistFormat::Binary);
  Error error;
  // The list names only the plain classes, so the mutable variants have to be accepted as those.
  const Value v = KeyedUnarchiver::unarchivedObjectOfClasses(
      bytes, {ArchiveClass::kDictionary, ArchiveClass::kArray, ArchiveClass::kString}, &error);
  // The array's second element referred to entry 0. It stays in place as a null value and is not
  // dropped, so the array keeps its length of two.
  EXPECT_EQ(v, Value(Value::Dictionary{{"files", Value(Value::Array{"a.jpg", Value()})}})) << error.description();
}

// ---- The bytes of archives stay exactly what they were: stored records and the other process read them.

// Records of every shape the archiver writes, by name.
std::vector<std::pair<std::string, Data>> sampleArchives() {
  // The name in each pair is also the name of the .bplist file it is compared with. The function
  // runs many times and must give the same bytes on each call, so it uses fixed dates and no
  // random or current values.
  std::vector<std::pair<std::string, Data>> out;
  auto photo = makePhoto();
  photo->note = photo->name;
  photo->next = makePhoto();
  photo->next->name = "IMG_0002.JPG";
  photo->next->created.reset();
  out.emplace_back("photo", *KeyedArchiver::archivedData(Value(photo), true));

  // Twenty elements are more than the 14 whose count fits into the marker byte of a binary
  // property list, so the count has to be written as a separate integer.
  Value::Array twenty;
  for (int i = 0; i < 20; ++i) twenty.emplace_back(i * 37);
  // The integers stand on both sides of the limits of one, two and four bytes (255 and 256, 65535
  // and 65536, 4294967295 and 4294967296) and at the ends of the 64-bit ranges. The data of 70000
  // bytes needs a count wider than two bytes. The "same" array repeats equal values of several
  // kinds.
  const Value plain(Value::Dictionary{
      {"list", Value(Value::Array{1, "x", Data{9}, Date::fromTimeIntervalSince1970(5), 2.5, true, false})},
      {"$key", "escaped"},
      {"$$key", "escaped twice"},
      {"nested", Value(Value::Dictionary{{"k", Value(Value::Array{})}, {"d", Value(Value::Dictionary{})}})},
      {"unicode", "中国 上海市 📷 é"},
      {"not utf-8", std::string("IMG_\xff\xfe.JPG")},
      {"long text", std::string(300, 'L')},
      {"long data", Data(70000, 0xAB)},
      {"twenty", Value(std::move(twenty))},
      {"integers", Value(Value::Array{0, 255, 256, 65535, 65536, 4294967295ll, 4294967296ll, -1, -129, -40000,
                                      std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::int64_t>::max(),
                                      std::numeric_limits<std::uint64_t>::max(), std::uint64_t{5}, 5})},
      {"reals", Value(Value::Array{0.0, -0.0, 1.5, 1e300, -2.25, 2.5f})},
      {"same", Value(Value::Array{"x", "x", 2.5, 2.5, true, true})},
  });
  out.emplace_back("plain", *KeyedArchiver::archivedData(plain, true));

  Value::Array many;
  // The 400 different texts alone push the table past 256 entries, where a reference no longer
  // fits in one byte.
  for (int i = 0; i < 400; ++i) many.emplace_back(std::to_string(i) + std::string(20, 'm'));
  // The largest product is 299 * 1000003 = 299000897, which still fits in a 32-bit int.
  for (int i = 0; i < 300; ++i) many.emplace_back(i * 1000003);
  out.emplace_back("many", *KeyedArchiver::archivedData(Value(std::move(many)), true));

  auto a = std::make_shared<Node>(), b = std::make_shared<Node>();
  a->other = b;
  b->other = a;
  out.emplace_back("cycle", *KeyedArchiver::archivedData(Value(a), true));
  // Only after the archive is made, since the reset removes the link that the sample is meant to
  // contain.
  a->other.reset();

  auto p1 = makePhoto(), p2 = makePhoto();
  p2->name = "second";
  ReducingDelegate delegate;
  out.emplace_back("delegate", *KeyedArchiver::archivedData(Value(Value::Array{p1, p1, p2}), false, nullptr, &delegate));

  // Uses an archiver directly. The calls are made outside any object's encodeWithCoder, so the
  // keys go into the top dictionary next to the root.
  KeyedArchiver archiver;
  archiver.encodeInt64(-7, "count");
  archiver.encodeString("top text", "$title");
  archiver.encodeDouble(0.5, "ratio");
  archiver.encodeBool(true, "flag");
  archiver.encodeUInt64(std::numeric_limits<std::uint64_t>::max(), "big");
  archiver.encodeFloat(0.1f, "float");
  archiver.encodeData(Data{1, 2, 3}, "blob");
  archiver.encodeDate(Date::fromTimeIntervalSince1970(1e9), "when");
  archiver.encodeUrl("file:///tmp/a%20b.jpg", "url");
  archiver.encodeObject(Value(makeFace(0.75, "solo")), KeyedArchiver::kRootKey);
  archiver.encodeInt32(3, "count");  // written twice: the last value stays
  // EXPECT and not ASSERT, because gtest's ASSERT macros work only in functions that return void.
  // After a failure encodedData is empty, and the sample would then differ from its file.
  EXPECT_TRUE(archiver.finishEncoding());
  out.emplace_back("top-level", archiver.encodedData());

  out.emplace_back("null", *KeyedArchiver::archivedData(Value()));
  auto legacy = std::make_shared<Legacy>();
  legacy->text = "old";
  out.emplace_back("legacy", *KeyedArchiver::archivedData(Value(legacy)));
  return out;
}

TEST_F(KeyedArchiveTest, DeferredValuesAreReadOnFirstUseFromTheirOwnCopyOfTheArchive) {
  const Value header(Value::Dictionary{{"PixelWidth", 6000},
                                       {"{GPS}", Value(Value::Dictionary{{"Latitude", 31.2}, {"LatitudeRef", "N"}})},
                                       {"Keywords", Value(Value::Array{"a", "b"})}});
  // The list holds only plain kinds and no object class, which is what allows the read to be put
  // off. It is given as a shared pointer, and the read it belongs to takes place after the reader
  // has gone.
  const auto plain = std::make_shared<const ClassSet>(
      ClassSet{ArchiveClass::kDictionary, ArchiveClass::kArray, ArchiveClass::kString, ArchiveClass::kNumber});
  const Data valid = *KeyedArchiver::archivedData(header, true);
  auto rootDictionary = [](Value::Array& o, Value::Dictionary& top) -> Value::Dictionary& {
    return *o[top["root"].asUid()->value].asDictionary();
  };
  struct Row {
    const char* name;
    Data bytes;
    // Separates two moments of failure. A root reference outside the table is noticed when the
    // value is taken, while a bad key or a forbidden class inside the dictionary shows only when
    // the value is read.
    bool archiveFails;  // at once, when the value is taken
    bool stored;
    std::int64_t readError;  // when the value is read; 0: reads back as `header`
  } rows[] = {
      {"a plain dictionary", valid, false, true, 0},
      {"a stored null", *KeyedArchiver::archivedData(Value(), true), false, false, 0},
      {"a reference past the table",
       mutate(valid, [](auto& o, auto& top) { top["root"] = Uid{o.size() + 3}; }), true, false, 0},
      {"a key inside that is not a string",
       mutate(valid, [&](auto& o, auto& top) { rootDictionary(o, top)["NS.keys"] = Value(Value::Array{Uid{0}}); }),
       false, true, kDataErrorMalformed},
      {"a class inside that is not allowed",
       [] {
         // The face is inside a dictionary that is itself allowed, so taking the value succeeds
         // and the class is refused later.
         Value withFace = Value(Value::Dictionary{{"face", Value(makeFace(1, "x"))}});
         return *KeyedArchiver::archivedData(withFace, true);
       }(),
       false, true, kDataErrorClassNotAllowed},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    DeferredValue deferred;
    {
      Data bytes = row.bytes;
      KeyedUnarchiver u(bytes);
      deferred = u.decodeDeferred(KeyedArchiver::kRootKey, plain);
      EXPECT_EQ(u.failed(), row.archiveFails);
      // Overwrites the buffer with the same size, so the bytes change in place. A deferred value
      // that still pointed into the caller's memory would now read 0xEE instead of the archive.
      bytes.assign(bytes.size(), 0xEE);  // the caller's bytes and the reader are gone before the value is read
    }
    EXPECT_EQ(deferred.isStored(), row.stored);
    // Copied before anything is read, so the read made through the copy must also serve the
    // original.
    const DeferredValue copy = deferred;
    Error error;
    const auto value = copy.value(&error);
    if (!row.stored) {
      // Nothing stored is not a failure, but value() gives nothing here too. isStored() is what
      // tells the two apart.
      EXPECT_FALSE(value);
    } else if (row.readError == 0) {
      ASSERT_TRUE(value);
      EXPECT_EQ(*value, header);
      EXPECT_EQ(deferred.value(), value) << "copies share one read";
    } else {
      EXPECT_FALSE(value);
      EXPECT_EQ(error.code, row.readError) << error.description();
      // The other handle must report the failure as well, not just the copy that made the read.
      EXPECT_FALSE(deferred.value());
    }
  }
}

TEST_F(KeyedArchiveTest, ADeferredValueThatMayHoldObjectsIsReadAtOnceAndSharesThem) {
  auto face = makeFace(0.5, "shared");
  KeyedArchiver archiver(true);
  archiver.encodeObject(Value(face), "face");
  // The same face under a second key, so the archive has one entry for it and two references.
  archiver.encodeObject(Value(Value::Array{Value(face)}), "faces");
  ASSERT_TRUE(archiver.finishEncoding());
  KeyedUnarchiver u(archiver.encodedData());
  // The list names an object class, unlike the list in the test of plain values. Reading such a
  // value later, apart from this reader, would make a second face; reading it now lets both keys
  // give the same one.
  auto deferred = u.decodeDeferred("faces", std::make_shared<const ClassSet>(ClassSet{ArchiveClass::kArray, "TestFace"}));
  const auto single = u.decodeObjectOfClass<Face>("face", "TestFace");
  ASSERT_FALSE(u.failed()) << u.error().description();
  const auto faces = deferred.value();
  ASSERT_TRUE(faces && faces->isArray());
  EXPECT_EQ(faces->at(0).object<Face>(), single) << "one object, as it was written";
}

// Every text of `v` (keys too) is well-formed UTF-8. Read as a plain property list, a one-byte text holding bytes
// above 0x7F (which other readers refuse) comes back byte for byte, and fails this.
bool allTextIsUtf8(const Value& v, std::string* bad) {
  // Checks one string and stores it in bad when it fails, so after a failure the caller has the
  // first offending text.
  auto valid = [&](const std::string& s) {
    // Well-formed UTF-8: lead bytes with their continuation bytes, no overlong forms, surrogates or values past
    // U+10FFFF.
    for (std::size_t i = 0; i < s.size();) {
      const auto c = static_cast<unsigned char>(s[i]);
      // The lead byte gives the length of the sequence, or 0 for a byte that cannot begin one. In
      // "caf\xe9.jpg" the byte 0xE9 announces three bytes, but the next one is a full stop and no
      // continuation byte, so the text is rejected.
      const std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
      std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
      bool ok = n != 0 && i + n <= s.size();
      for (std::size_t k = 1; ok && k < n; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        ok = (cc & 0xC0) == 0x80;
        // Each continuation byte adds six bits. For C3 A9 the lead leaves 3, and (3 << 6) | 0x29
        // gives 0xE9, the letter e with an acute accent.
        cp = (cp << 6) | (cc & 0x3F);
      }
      // The smallest code point that needs n bytes, indexed by n. C0 AF decodes to 0x2F, which is
      // below 0x80 and so is an overlong form. ED A0 80 decodes to 0xD800, a surrogate, which
      // passes the minimum and is caught by the range test.
      static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      if (!ok || cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        *bad = s;
        return false;
      }
      i += n;
    }
    return true;
  };
  if (const auto* s = v.asString()) return valid(*s);
  if (const auto* a = v.asArray()) {
    for (const auto& e : *a)
      if (!allTextIsUtf8(e, bad)) return false;
  }
  // Keys are checked like values, because a name that is not UTF-8 may be used as a dictionary
  // key.
  if (const auto* d = v.asDictionary()) {
    for (const auto& [k, e] : *d)
      if (!valid(k) || !allTextIsUtf8(e, bad)) return false;
  }
  // Numbers, data, dates and references reach this point too; they contain no text.
  return true;
}

TEST_F(KeyedArchiveTest, NamesThatAreNotUtf8AreStoredAsOtherReadersAcceptAndReadBackExactly) {
  const std::string names[] = {
      std::string("bad\xff\xfe.jpg"),    std::string("caf\xe9.jpg"),          // Latin-1
      std::string("cut\xe4\xb8.jpg"),    std::string("\xed\xa0\x80.jpg"),     // a cut sequence, a surrogate
      std::string("\xc0\xaf" "etc.jpg"), std::string("\x80\x80\x80\x80\x80"), // overlong, continuation bytes only
      "中国 📷.jpg",                      "plain.jpg",
  };
  platform::testing::TempDir dir;
  // Runs a trivial import to find out whether Python can be used. Without it the test still makes
  // its own checks and skips only those by the outside reader.
  const bool havePython = std::system("python3 -c 'import plistlib' >/dev/null 2>&1") == 0;
  for (const auto& name : names) {
    SCOPED_TRACE(::testing::PrintToString(name));
    auto photo = makePhoto();
    photo->name = name;
    photo->note = name;  // the same text twice
    // Puts the same bytes in each place a text can stand: a field, a second field with equal text,
    // a dictionary key and an array element.
    const Value record(Value::Dictionary{{name, Value(Value::Array{Value(photo), Value(name)})}});
    const auto bytes = KeyedArchiver::archivedData(record, true);
    ASSERT_TRUE(bytes);

    Error error;
    const Value back = KeyedUnarchiver::unarchivedObjectOfClasses(
        *bytes, {ArchiveClass::kDictionary, ArchiveClass::kArray, ArchiveClass::kString, "TestPhoto", "TestFace"},
        &error);
    ASSERT_TRUE(back.isDictionary()) << error.description();
    // Looking the entry up by the original bytes shows that the key, too, came back exactly.
    const auto& entry = back.valueForKey(name);
    ASSERT_EQ(entry.size(), 2u);
    const auto read = entry.at(0).object<Photo>();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, name);
    EXPECT_EQ(read->note, name);
    EXPECT_EQ(entry.at(1), Value(name));

    // Read as a property list this time, to see the text as it is stored and not as the unarchiver
    // restores it.
    const auto plain = PropertyList::read(*bytes);
    ASSERT_TRUE(plain);
    std::string bad;
    EXPECT_TRUE(allTextIsUtf8(*plain, &bad)) << "one-byte text with bytes above 0x7F: " << ::testing::PrintToString(bad);

    if (havePython) {
      const auto path = dir.path() / "record.bplist";
      // The stream is a temporary, destroyed at the end of this statement. The file is therefore
      // flushed and closed before Python opens it.
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                  static_cast<std::streamsize>(bytes->size()));
      const std::string command = "python3 -c 'import plistlib,sys; plistlib.loads(open(sys.argv[1],\"rb\").read())' '" +
                                  path.string() + "'";
      EXPECT_EQ(std::system(command.c_str()), 0) << "plistlib refused the archive";
    }
  }
}

TEST_F(KeyedArchiveTest, OlderArchivesKeepTheirOneByteTextByteForByte) {
  // Written before text that is not UTF-8 moved into string entries: it stood in one-byte text as it was.
  const auto path = std::filesystem::path(PLATFORM_DATA_TESTDATA) / "keyed-archives" / "plain-one-byte-text.bplist";
  // None of the sample archives has this file's name, so the switch that writes the samples afresh
  // leaves it alone, and it keeps the older form of the text.
  const auto stored = readWholeFile(path, 1 << 20);
  ASSERT_TRUE(stored);
  Error error;
  const Value v = KeyedUnarchiver::unarchivedObjectOfClasses(
      *stored, {ArchiveClass::kDictionary, ArchiveClass::kArray, ArchiveClass::kString, ArchiveClass::kNumber,
                ArchiveClass::kData, ArchiveClass::kDate},
      &error);
  ASSERT_TRUE(v.isDictionary()) << error.description();
  EXPECT_EQ(v.valueForKey("not utf-8"), Value(std::string("IMG_\xff\xfe.JPG")));
}

TEST_F(KeyedArchiveTest, WritesTheSameBytesAsTheStoredArchives) {
  for (const auto& [name, bytes] : sampleArchives()) {
    SCOPED_TRACE(name);
    const auto path = std::filesystem::path(PLATFORM_DATA_TESTDATA) / "keyed-archives" / (name + ".bplist");
    // HALCYRA_WRITE_SAMPLE_ARCHIVES=1 writes the files afresh, for a deliberate format change.
    if (std::getenv("HALCYRA_WRITE_SAMPLE_ARCHIVES")) {
      // Replaces the file and then goes on to the comparison below, which now reads back what was
      // just written. With the switch set, the test therefore says nothing about whether the bytes
      // changed.
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const auto stored = readWholeFile(path, 1 << 20);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(bytes == *stored) << "the archive's bytes changed";
  }
}

// Writes another archive while it is itself being written (as a record whose part is stored as an archive of its
// own would).
class Envelope : public Coding {
 public:
  std::shared_ptr<Photo> inner;
  Data innerBytes;  // after decoding
  std::string className() const override { return "TestEnvelope"; }
  bool supportsSecureCoding() const override { return true; }
  void encodeWithCoder(KeyedArchiver& c) const override {
    c.encodeString("before", "label");
    // Runs a whole second archiver on this thread while c is half-way through its own archive. The
    // fields before and after it would show if the inner one disturbed the outer one's tables. A
    // failed inner archive is stored as empty data, which the test's comparison of the bytes would
    // reveal.
    c.encodeData(KeyedArchiver::archivedData(Value(inner), true).value_or(Data{}), "inner");
    c.encodeString("after", "trailer");
  }
  bool initWithCoder(KeyedUnarchiver& c) override {
    // Keeps the raw bytes and leaves inner null, so that the test can compare them with an archive
    // made on its own.
    innerBytes = c.decodeData("inner").value_or(Data{});
    return true;
  }
};

// Each thread keeps its last archiver's tables for the next archive: what an archive before left there (a failure
// half-way, an unfinished archive, a large one, one written inside another) must not show in the next one's
// bytes, and must not keep the objects it wrote alive.
TEST_F(KeyedArchiveTest, AnArchiveIsTheSameWhateverItsThreadArchivedBefore) {
  // A static initialiser, so the registration happens once per process, before the threads below
  // start.
  static const bool registered = CodingRegistry::registerClass<Envelope>("TestEnvelope");
  (void)registered;
  struct Row {
    const char* name;
    std::function<void(std::weak_ptr<Coding>&)> before;  // what the thread archives first; points at an object it used
  };
  const Row rows[] = {
      {"nothing", [](std::weak_ptr<Coding>&) {}},
      {"a failed archive",
       [](std::weak_ptr<Coding>& used) {
         auto photo = makePhoto();
         auto legacy = std::make_shared<Legacy>();  // not secure-coded: fails the archive after the photo
         // A weak pointer. The photo's owners are gone when this function returns, so only
         // something the archiver left behind could still keep it alive.
         used = photo;
         Error error;
         EXPECT_FALSE(KeyedArchiver::archivedData(Value(Value::Array{photo, legacy}), true, &error));
       }},
      {"an unfinished archive",
       [](std::weak_ptr<Coding>& used) {
         auto photo = makePhoto();
         used = photo;
         KeyedArchiver archiver;
         // The archiver is destroyed without finishEncoding, so its tables are left in the state
         // of an archive that was still being written.
         archiver.encodeObject(Value(photo), KeyedArchiver::kRootKey);
       }},
      {"a large archive",
       [](std::weak_ptr<Coding>& used) {
         Value::Array many;
         for (int i = 0; i < 3000; ++i) many.emplace_back(makeFace(i, std::to_string(i) + std::string(30, 'f')));
         // Has to come before the array is moved away in the next statement.
         used = many[0].asObject();
         EXPECT_TRUE(KeyedArchiver::archivedData(Value(std::move(many)), true));
       }},
      {"an archive written inside another",
       [](std::weak_ptr<Coding>& used) {
         auto envelope = std::make_shared<Envelope>();
         envelope->inner = makePhoto();
         used = envelope->inner;
         const auto bytes = KeyedArchiver::archivedData(Value(envelope));
         ASSERT_TRUE(bytes);
         auto back = KeyedUnarchiver::unarchivedObjectOfClass<Envelope>(*bytes, "TestEnvelope");
         ASSERT_TRUE(back);
         // The photo here is a new one with equal values. Equal bytes show that the enclosing
         // archive left no trace in the nested one.
         EXPECT_TRUE(back->innerBytes == *KeyedArchiver::archivedData(Value(makePhoto()), true));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::thread([&] {  // a thread of its own: starts with nothing kept
      std::weak_ptr<Coding> used;
      row.before(used);
      // Checked before the thread archives anything more, since a later archive could release what
      // the tables held and hide the problem. In the first row the pointer was not set, and an
      // empty weak pointer counts as expired.
      EXPECT_TRUE(used.expired()) << "the archive keeps an object it wrote alive";
      // In the second round the samples follow one another's leftovers: the first sample now comes
      // after the last one instead of after the row's own archive.
      for (int round = 0; round < 2; ++round) {
        for (const auto& [name, bytes] : sampleArchives()) {
          const auto path = std::filesystem::path(PLATFORM_DATA_TESTDATA) / "keyed-archives" / (name + ".bplist");
          const auto stored = readWholeFile(path, 1 << 20);
          ASSERT_TRUE(stored);
          EXPECT_TRUE(bytes == *stored) << name << ": the archive's bytes changed";
        }
      }
    }).join();
  }
}

// A class's chain of superclasses is written as registered when the archive is written: a registration between
// two archives on one thread shows in the second.
class LateChained : public Coding {
 public:
  std::string name;
  std::string className() const override { return name; }
  // Nothing is written for the object itself. The test looks only at the class entry.
  void encodeWithCoder(KeyedArchiver&) const override {}
  bool initWithCoder(KeyedUnarchiver&) override { return true; }
};

TEST_F(KeyedArchiveTest, ARegistrationBetweenTwoArchivesDecidesTheSecondsClassChain) {
  static int made = 0;  // a name of its own on every run (the registry keeps its classes)
  auto object = std::make_shared<LateChained>();
  object->name = "TestLateChained" + std::to_string(++made);
  // Archives the object anew on each call and returns the $classes list from its class entry. Any
  // failure gives a null value, which equals neither of the expected chains.
  auto chainWritten = [&] {
    const auto bytes = KeyedArchiver::archivedData(Value(object));
    const auto tree = bytes ? PropertyList::read(*bytes) : std::nullopt;
    if (!tree) return Value();
    for (const auto& entry : *tree->valueForKey("$objects").asArray())
      if (entry.valueForKey("$classname") == Value(object->name)) return entry.valueForKey("$classes");
    return Value();
  };
  // An unregistered class can be written; its chain is just its own name and the root class.
  EXPECT_EQ(chainWritten(), Value(Value::Array{object->name, "NSObject"}));
  // Registered under TestPhoto although the C++ class does not derive from Photo. The written
  // chain follows the registry.
  CodingRegistry::registerClass<LateChained>(object->name, "TestPhoto");
  EXPECT_EQ(chainWritten(), Value(Value::Array{object->name, "TestPhoto", "NSObject"}));
}

TEST_F(KeyedArchiveTest, ArchivesFromSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    // The counter t is copied because the loop goes on changing it while the thread starts. The
    // rest is captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        auto p = makePhoto();
        // A value unique to thread and pass, such as 3007 for pass 7 of thread 3. If threads mixed
        // their tables, a photo could come back with the width of another.
        p->width = t * 1000 + i;
        auto bytes = KeyedArchiver::archivedData(Value(p), true);
        auto back = bytes ? KeyedUnarchiver::unarchivedObjectOfClass<Photo>(*bytes, "TestPhoto") : nullptr;
        if (back && back->width == p->width) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 800);
}

// ---- Key lookup and inline scalars.

// An object with enough keys that its reader indexes them: fields named "k0".."kN", an own key beginning with
// '$' and one beginning with "$$", and a child of its own kind read between its keys.
class Wide : public Coding {
 public:
  // A map, so the keys are written in text order: "$$id", "$id", "k0", "k1", "k10", "k11", "k2".
  // The check for a repeated key depends on that order.
  std::map<std::string, std::int64_t> fields;
  std::shared_ptr<Wide> child;
  // Starts as true, so false can only come from the reader's answer about the missing key.
  bool hasAbsent = true;

  std::string className() const override { return "TestWide"; }
  bool supportsSecureCoding() const override { return true; }
  void encodeWithCoder(KeyedArchiver& c) const override {
    for (const auto& [k, v] : fields) c.encodeInt64(v, k);
    c.encodeObject(child, "child");
  }
  bool initWithCoder(KeyedUnarchiver& c) override {
    // Half the keys, the child (whose own keys take the reader's index), then the other half.
    std::vector<std::string> names{"$id", "$$id"};
    // There are 302 names in all, of which the first 151 reach up to "k148". Only the objects with
    // 300 and 260 keys therefore have stored keys to find after the child; for the smaller ones
    // the later lookups must all miss.
    for (int i = 0; i < 300; ++i) names.push_back("k" + std::to_string(i));
    std::size_t i = 0;
    // Only keys that the reader reports are entered, so comparing the maps later shows missing
    // keys and invented ones alike.
    for (; i < names.size() / 2; ++i)
      if (c.containsValueForKey(names[i])) fields[names[i]] = c.decodeInt64(names[i]);
    // Read in the middle on purpose of the lookup: decoding the child moves the reader to another
    // object, and the lookups after it must again be answered from this one.
    child = c.decodeObjectOfClass<Wide>("child", "TestWide");
    for (; i < names.size(); ++i)
      if (c.containsValueForKey(names[i])) fields[names[i]] = c.decodeInt64(names[i]);
    hasAbsent = c.containsValueForKey("absent");
    return true;
  }
};

// The base keeps the numbers of different objects apart. "k1" is 1 in the outer object and 10001
// in its child, so a lookup that lands in the wrong object gives a wrong number.
std::shared_ptr<Wide> makeWide(std::int64_t base, int keys) {
  auto w = std::make_shared<Wide>();
  w->fields["$id"] = base + 1000;
  w->fields["$$id"] = base + 2000;
  for (int i = 0; i < keys; ++i) w->fields["k" + std::to_string(i)] = base + i;
  return w;
}

TEST_F(KeyedArchiveTest, FindsEveryKeyOfObjectsWithManyKeys) {
  CodingRegistry::registerClass<Wide>("TestWide");
  struct Row {
    const char* name;
    int outerKeys, childKeys;
  } rows[] = {
      {"few keys, scanned", 2, 3},
      {"indexed keys around an indexed child", 12, 20},
      {"indexed keys around a scanned child", 40, 2},
      {"more keys than the index takes", 300, 260},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto outer = makeWide(0, r.outerKeys);
    outer->child = makeWide(10000, r.childKeys);
    const Data bytes = *KeyedArchiver::archivedData(Value(outer), true);
    auto back = KeyedUnarchiver::unarchivedObjectOfClass<Wide>(bytes, "TestWide");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fields, outer->fields);
    EXPECT_FALSE(back->hasAbsent);
    ASSERT_TRUE(back->child);
    EXPECT_EQ(back->child->fields, outer->child->fields);
    EXPECT_FALSE(back->child->hasAbsent);
  }

  // A key stored twice (another writer's damage) reads as its last copy, as a reader of the whole entry keeps it.
  auto twice = makeWide(0, 12);
  const Data bytes = *KeyedArchiver::archivedData(Value(twice), true);
  Data renamed = bytes;
  // Keys are stored in order, so "k11" comes after "k10"; spelling it "k10" leaves two "k10" keys, the later
  // holding 11.
  const std::string from = "\x53k11", to = "\x53k10";
  // 0x53 is the marker of a one-byte text of length 3 in a binary property list, so the match is
  // the whole key and not the start of a longer one. The new spelling has the same length, which
  // keeps the offsets in the file valid.
  auto at = std::search(renamed.begin(), renamed.end(), from.begin(), from.end());
  ASSERT_NE(at, renamed.end());
  std::copy(to.begin(), to.end(), at);
  auto back = KeyedUnarchiver::unarchivedObjectOfClass<Wide>(renamed, "TestWide");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->fields.at("k10"), 11);
  EXPECT_EQ(back->fields.count("k11"), 0u);
}

// One inline value read by every scalar decoder.
class Scalars : public Coding {
 public:
  bool b = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  std::string className() const override { return "TestScalars"; }
  bool supportsSecureCoding() const override { return true; }
  // Only a placeholder under the key. The test replaces the stored value in the archive, which
  // allows kinds of value that this call could not write.
  void encodeWithCoder(KeyedArchiver& c) const override { c.encodeInt64(0, "v"); }
  bool initWithCoder(KeyedUnarchiver& c) override {
    // Four decoders read one key. This relies on a mismatch giving an empty value without ending
    // the read, which is how the test's read without a class list behaves.
    b = c.decodeBool("v");
    i = c.decodeInt64("v");
    u = c.decodeUInt64("v");
    d = c.decodeDouble("v");
    return true;
  }
};

TEST_F(KeyedArchiveTest, ScalarDecodersConvertOnlyWhereNothingIsLost) {
  CodingRegistry::registerClass<Scalars>("TestScalars");
  const Data plain = *KeyedArchiver::archivedData(Value(std::make_shared<Scalars>()));
  // 2^63 + 1 is above the signed range, and a double cannot hold it exactly. The expected double
  // is the rounded value 2^63.
  constexpr std::uint64_t kHuge = (std::uint64_t{1} << 63) + 1;
  // What each decoder should give, with 0 or false for a refused conversion. The rules differ
  // between decoders: 2.0 reads as 2 when signed but as 0 when unsigned, and true reads as 1
  // through both integer decoders but as 0.0 through the double one.
  struct Row {
    const char* name;
    Value stored;
    bool b;
    std::int64_t i;
    std::uint64_t u;
    double d;
  } rows[] = {
      {"small integer", Value(5), true, 5, 5, 5.0},
      {"zero", Value(0), false, 0, 0, 0.0},
      {"negative integer", Value(-1), true, -1, 0, -1.0},
      {"unsigned above the signed range", Value(kHuge), false, 0, kHuge, static_cast<double>(kHuge)},
      {"whole real", Value(2.0), false, 2, 0, 2.0},
      {"real with a fraction", Value(2.5), false, 0, 0, 2.5},
      {"true", Value(true), true, 1, 1, 0.0},
      {"false", Value(false), false, 0, 0, 0.0},
      {"text", Value("x"), false, 0, 0, 0.0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const Data bytes = mutate(plain, [&](auto& o, auto&) {
      (*o[entryOf(o, "TestScalars")].asDictionary())["v"] = r.stored;
    });
    // Read without secure coding, where a mismatch gives the decoder's empty value and the read goes on.
    auto s = KeyedUnarchiver::unarchiveObject(bytes).object<Scalars>();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->b, r.b);
    EXPECT_EQ(s->i, r.i);
    EXPECT_EQ(s->u, r.u);
    EXPECT_EQ(s->d, r.d);
  }
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Readers keep the registered classes they met between archives: a registration made between two reads must
// still decide what the second read makes and allows.
class Swapped : public Coding {
 public:
  explicit Swapped(int made = 0) : made(made) {}
  // Not stored in the archive, so after a read it tells which registered factory made the object.
  int made;  // which registration's factory made it
  std::string text;
  std::string className() const override { return "TestSwapped"; }
  bool supportsSecureCoding() const override { return true; }
  void encodeWithCoder(KeyedArchiver& c) const override { c.encodeString(text, "text"); }
  bool initWithCoder(KeyedUnarchiver& c) override {
    text = c.decodeString("text").value_or("");
    return true;
  }
};

TEST_F(KeyedArchiveTest, ARegistrationBetweenTwoReadsDecidesTheSecondRead) {
  auto original = std::make_shared<Swapped>();
  original->text = "kept";
  // Written while the class is still unregistered, and the same bytes serve each read below.
  // Differences between the reads can thus come only from the registry.
  const auto bytes = *KeyedArchiver::archivedData(Value(original));
  const ClassSet asPhoto{"TestPhoto"};

  // Unknown at first; an unknown name is not remembered as such.
  Error error;
  EXPECT_TRUE(KeyedUnarchiver::unarchiveObject(bytes, &error).isNull());
  EXPECT_EQ(error.code, kDataErrorUnknownClass);

  CodingRegistry::registerClass("TestSwapped", "", [] { return std::make_shared<Swapped>(1); });
  for (int read = 0; read < 2; ++read) {  // the second read takes the class from what the first one met
    auto first = KeyedUnarchiver::unarchiveObject(bytes).object<Swapped>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->made, 1);
    EXPECT_EQ(first->text, "kept");
    // Registered without a superclass for now, so a list that names only TestPhoto must refuse it.
    EXPECT_TRUE(KeyedUnarchiver::unarchivedObjectOfClasses(bytes, asPhoto).isNull());
  }

  // Registered again, now under another superclass and with another factory.
  CodingRegistry::registerClass("TestSwapped", "TestPhoto", [] { return std::make_shared<Swapped>(2); });
  auto second = KeyedUnarchiver::unarchiveObject(bytes).object<Swapped>();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->made, 2);
  // The same list that refused the class before now admits it. The archive was written before
  // either registration, so the link to TestPhoto comes from the registry and not from the stored
  // chain.
  auto allowed = KeyedUnarchiver::unarchivedObjectOfClasses(bytes, asPhoto, &error).object<Swapped>();
  ASSERT_TRUE(allowed) << error.description();
  EXPECT_EQ(allowed->made, 2);
}

// A registration made while an archive is being read (here by an object of the archive) must not pull a class
// from under the rest of that read: the reader lets go of the classes it kept, and meets a class it did not know
// yet, while entries read later are still made by the class the read met first.
class Reregistering : public Coding {
 public:
  explicit Reregistering(int made = 0) : made(made) {}
  int made;  // which registration's factory made it
  std::shared_ptr<Reregistering> next;
  std::shared_ptr<Face> face;
  std::string className() const override { return "TestReregistering"; }
  bool supportsSecureCoding() const override { return true; }
  void encodeWithCoder(KeyedArchiver& c) const override {
    // Unset members are left out, and a missing key decodes to a null pointer.
    if (face) c.encodeObject(Value(face), "face");
    if (next) c.encodeObject(Value(next), "next");
  }
  bool initWithCoder(KeyedUnarchiver& c) override {
    // Registers the second factory from inside the read that made this object with the first one.
    // Objects made by the second factory skip this, so the new registration then stays in force.
    if (made == 1)
      CodingRegistry::registerClass("TestReregistering", "", [] { return std::make_shared<Reregistering>(2); });
    // Decoded after the registration above, and the first face of the archive, so the reader has
    // to look up a class it has not met in this read.
    face = c.decodeObjectOfClass<Face>("face", "TestFace");
    next = c.decodeObjectOfClass<Reregistering>("next", "TestReregistering");
    return true;
  }
};

TEST_F(KeyedArchiveTest, ARegistrationDuringAReadLeavesTheReadsClassesInPlace) {
  auto first = std::make_shared<Reregistering>();
  first->face = std::make_shared<Face>();
  first->face->label = "met after the registration";
  first->next = std::make_shared<Reregistering>();
  first->next->next = std::make_shared<Reregistering>();
  const auto bytes = *KeyedArchiver::archivedData(Value(first));

  for (int read = 0; read < 2; ++read) {  // the second read starts from the classes the first one kept
    // Puts the first factory back at the start of each pass, since the read in the pass before
    // left the second one registered.
    CodingRegistry::registerClass("TestReregistering", "", [] { return std::make_shared<Reregistering>(1); });
    Error error;
    auto root = KeyedUnarchiver::unarchiveObject(bytes, &error).object<Reregistering>();
    ASSERT_TRUE(root) << error.description();
    EXPECT_EQ(root->made, 1);
    ASSERT_TRUE(root->face);
    EXPECT_EQ(root->face->label, "met after the registration");
    ASSERT_TRUE(root->next && root->next->next);
    // This object is decoded after the new factory was registered, and still has to be made by the
    // old one.
    EXPECT_EQ(root->next->made, 1);  // the class as the read met it
    EXPECT_EQ(root->next->next->made, 1);
    // A read that starts after the registration makes its objects with the new factory.
    auto later = KeyedUnarchiver::unarchiveObject(bytes).object<Reregistering>();
    ASSERT_TRUE(later);
    // The new factory counts from the next read on, even though the read before kept the old class
    // to its end.
    EXPECT_EQ(later->made, 2);
  }
}

}  // namespace
}  // namespace platform
