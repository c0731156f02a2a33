/*
 * Checks the archive form of FaceTransObject inside one process, without a service. One filled
 * object goes through a round trip to show that counts, record numbers and shared elements
 * survive. Then a forged archive, written under the same class name but with a foreign class in a
 * list, has to be refused with an error.
 */
#include "Lumarch/Components/FaceTransfer/FaceTransObject.h"

#include <gtest/gtest.h>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "SharedFaceRecords/testsupport/KyFaceRecordsTestSupport.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"

namespace {

using kyfacetest::roundTrip;
using kyfacetest::threeFaces;

class FaceTransObjectTest : public ::testing::Test {
 protected:
  // The store is switched off so that the records rely on the faces set in memory, and the classes
  // are registered before anything is decoded.
  void SetUp() override {
    KyDatabaseManager::disableSharedStore();
    KyFaceTransferRegisterClasses();
  }
};

TEST_F(FaceTransObjectTest, TransferObjectRoundTripsAndRefusesUnlistedClasses) {
  auto trans = std::make_shared<FaceTransObject>();
  auto node = std::make_shared<KyFSImageItem>();
  // The same node is listed twice on purpose, to check below that the archive keeps object
  // identity and doesn't produce two copies.
  trans->fsImages = {node, node};
  auto m = std::make_shared<KyImageItemModel>();
  m->setINodeNumber(5);
  m->setImageFaceInfo(threeFaces({1}));
  trans->infaceModels = {m};
  trans->inUntreatedFiles = {node};
  trans->excludeFileCount = 3;
  auto back = roundTrip(trans, FaceTransObject::kClassName);
  EXPECT_EQ(back->fsImages.size(), 2u);
  EXPECT_EQ(back->fsImages[0], back->fsImages[1]) << "one object written twice comes back as one";
  ASSERT_EQ(back->infaceModels.size(), 1u);
  EXPECT_EQ(back->infaceModels[0]->iNodeNumber(), 5u);
  EXPECT_EQ(back->inUntreatedFiles.size(), 1u);
  // This list was never filled, so it also shows that an empty list comes back empty.
  EXPECT_TRUE(back->inDataErrorFiles.empty());
  EXPECT_EQ(back->excludeFileCount, 3);

  // A list holding a class its reader does not name fails the whole archive.
  class Stranger : public platform::Coding {
   public:
    std::string className() const override { return "Stranger"; }
    void encodeWithCoder(platform::KeyedArchiver&) const override {}
    bool initWithCoder(platform::KeyedUnarchiver&) override { return true; }
    bool supportsSecureCoding() const override { return true; }
  };
  // Stranger is made known to the registry, so the refusal below comes from the list of permitted
  // classes and not from an unknown name.
  platform::CodingRegistry::registerClass<Stranger>("Stranger");
  // Writes under FaceTransObject's name, so decoding creates a real FaceTransObject, whose
  // initWithCoder then meets the Stranger under "fsImages". Wrapper's own initWithCoder plays no
  // part in that.
  struct Wrapper : platform::Coding {
    std::string className() const override { return FaceTransObject::kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& c) const override {
      c.encodeObject(platform::Value(platform::Value::Array{platform::Value(std::make_shared<Stranger>())}),
                     "fsImages");
    }
    bool initWithCoder(platform::KeyedUnarchiver&) override { return true; }
    bool supportsSecureCoding() const override { return true; }
  };
  auto data = platform::KeyedArchiver::archivedData(platform::Value(std::make_shared<Wrapper>()), true);
  // Encoding has to succeed first, otherwise the failure below would say nothing about reading.
  ASSERT_TRUE(data);
  platform::Error error;
  EXPECT_FALSE(platform::KeyedUnarchiver::unarchivedObjectOfClass<FaceTransObject>(*data, FaceTransObject::kClassName,
                                                                                   &error));
  EXPECT_FALSE(error.message.empty());
}

}  // namespace
