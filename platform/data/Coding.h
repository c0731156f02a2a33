#pragma once
// Archivable objects and the registry of their classes by name.
//
// An archivable class derives from `Coding`, writes its fields in `encodeWithCoder` and reads them back in
// `initWithCoder` on a default-constructed instance (two steps, so that an object graph with cycles can be
// decoded: a back reference met while the object is being read yields the same, partly read, object). A class
// is found by its name when an archive is read, so both processes that exchange archives register the same names.
//
// Registration: once, from any thread, before the first archive naming the class is read. A registration from a
// static initialiser works only when its object file is linked in; classes that live in a static library should
// be registered from a function their library's users call.
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class KeyedArchiver;
class KeyedUnarchiver;

class Coding {
 public:
  virtual ~Coding() = default;

  // The name written into archives and looked up when reading; equal to the name the class is registered under.
  virtual std::string className() const = 0;
  // Writes the fields under their keys. Runs on the archiving thread; must not keep the archiver.
  virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
  // Reads the fields of a freshly made instance. Returning false drops the object (it decodes as null) without
  // failing the archive; `coder.failWithError` fails the whole archive instead.
  virtual bool initWithCoder(KeyedUnarchiver& coder) = 0;
  // Classes that read every object key with a list of allowed classes answer true; only they can be read by a
  // secure unarchiver or written by an archiver that requires secure coding.
  virtual bool supportsSecureCoding() const { return false; }
  // Equality used by `Value` comparisons. Default: the same object.
  virtual bool isEqual(const Coding& other) const { return this == &other; }
};

// Class names of the plain values inside archives, as the standard keyed-archive layout spells them. Allowed-class
// lists name these for strings, numbers, data, dates, URLs, arrays and dictionaries.
struct ArchiveClass {
  static constexpr const char* kObject = "NSObject";  // root of every class: allows anything registered
  static constexpr const char* kString = "NSString";
  static constexpr const char* kMutableString = "NSMutableString";
  static constexpr const char* kNumber = "NSNumber";
  static constexpr const char* kData = "NSData";
  static constexpr const char* kMutableData = "NSMutableData";
  static constexpr const char* kDate = "NSDate";
  static constexpr const char* kUrl = "NSURL";
  static constexpr const char* kArray = "NSArray";
  static constexpr const char* kMutableArray = "NSMutableArray";
  static constexpr const char* kDictionary = "NSDictionary";
  static constexpr const char* kMutableDictionary = "NSMutableDictionary";
};

// A list of class names that a secure read accepts for one key. A class is accepted when it or one of its
// registered superclasses is in the list (a mutable array where "NSArray" is allowed, a registered subclass where
// its base is allowed). Dictionary keys must be strings and are accepted as such.
class ClassSet {
 public:
  ClassSet(std::initializer_list<std::string_view> names) : names_(names.begin(), names.end()) {}
  explicit ClassSet(std::vector<std::string> names) : names_(std::move(names)) {}

  bool containsName(std::string_view name) const {
    for (const auto& n : names_)
      if (n == name) return true;
    return false;
  }
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
};

class CodingRegistry {
 public:
  using Factory = std::function<std::shared_ptr<Coding>()>;

  // Makes `name` known: `factory` makes an empty instance for `initWithCoder`. `superclass` names the registered
  // base class (empty for none); it need not be registered yet. Registering a name again replaces the entry.
  static void registerClass(std::string name, std::string superclass, Factory factory);

  // The same for a default-constructible T.
  template <class T>
  static bool registerClass(std::string name, std::string superclass = {}) {
    registerClass(std::move(name), std::move(superclass), [] { return std::shared_ptr<Coding>(std::make_shared<T>()); });
    return true;
  }

  static bool isRegistered(std::string_view name);
  // The name and its registered superclasses, nearest first, ending with "NSObject"; just `name` and "NSObject"
  // for an unregistered name.
  static std::vector<std::string> classChain(std::string_view name);
  // The chain of a registered class (null for an unknown name), computed once per registration state and shared:
  // what readers ask for every archive.
  static std::shared_ptr<const std::vector<std::string>> registeredChain(std::string_view name);
  // True when `name` or one of its registered superclasses is in `allowed`.
  static bool isAllowed(std::string_view name, const ClassSet& allowed);
  // A new empty instance, or null for an unknown name.
  static std::shared_ptr<Coding> make(std::string_view name);
};

}  // namespace platform
