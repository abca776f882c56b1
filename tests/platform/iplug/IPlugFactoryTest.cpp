/*
 * Tests the class factory that a VST3 host uses to learn about plug-in classes and create them.
 * The fixture acquires the shared factory with Configure, which registers one test class, and
 * gives it back afterwards, so the next test starts with a new one. Two counters record destroyed
 * plug-ins and runs of Configure. Reference counts are compared exactly, because a count that is
 * one off means a leak or an early deletion.
 */
#include "platform/iplug/IPlugFactory.h"

#include "platform/iplug/IPlugVST3.h"
#include "platform/vst3/VST3Strings.h"
#include "tests/platform/iplug/TestPlug.h"
#include "tests/platform/iplug/VST3TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace
{

// Plug-ins made by CreateTestPlug count their destruction here, which reveals leaked instances
// that result codes would hide.
std::atomic<int> sDestroyed{0};
std::atomic<int> sConfigured{0};

vst3::FUnknown* CreateTestPlug()
{
    // If the allocation fails, nothrow yields null, and the cast below keeps it null.
    auto* plug = new (std::nothrow) test_host::TestPlug(iplug::PlugType::kInstrument, &sDestroyed);
    // Several bases lead to FUnknown, so the conversion has to go through one of them; IComponent
    // is the one used for the object's identity.
    return static_cast<vst3::IComponent*>(plug);
}

vst3::UID const kTestCID =
    vst3::MakeUID(0x01020304, 0x05060708, vst3::FourCC("Kest"), vst3::FourCC("Test"));

iplug::ClassDescription TestClass()
{
    iplug::ClassDescription d;
    d.fCID = kTestCID;
    // The name ends in a letter of two UTF-8 bytes, C3 A9, which has to become the single unit
    // U+00E9 in the UTF-16 form.
    d.fName = "Test Synth \xC3\xA9";
    d.fClassFlags = vst3::kSimpleModeSupported;
    d.fSubCategories = "Instrument|Synth";
    d.fVersion = "1.5.4";
    d.fSDKVersion = "VST 3.7.8";
    d.fCreate = &CreateTestPlug;
    return d;
}

// Runs when AcquireShared makes a new factory, not when it hands out the existing one; sConfigured
// tells the two cases apart.
void Configure(iplug::IPlugFactory& factory)
{
    ++sConfigured;
    ASSERT_EQ(factory.AddClass(TestClass()), 0);
}

class IPlugFactoryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        sDestroyed = 0;
        sConfigured = 0;
        fFactory = iplug::IPlugFactory::AcquireShared(&Configure);
        ASSERT_NE(fFactory, nullptr);
    }
    void TearDown() override
    {
        // A test that releases the factory itself must set fFactory to null or acquire again,
        // otherwise this would release it twice.
        if (fFactory != nullptr)
            fFactory->release();
    }

    iplug::IPlugFactory* fFactory = nullptr;
};

TEST_F(IPlugFactoryTest, DescribesItsClassInAllThreeForms)
{
    vst3::PFactoryInfo factoryInfo{};
    ASSERT_EQ(fFactory->getFactoryInfo(&factoryInfo), vst3::kResultOk);
    EXPECT_EQ(factoryInfo.flags, vst3::kUnicode);
    ASSERT_EQ(fFactory->countClasses(), 1);

    vst3::PClassInfo info{};
    ASSERT_EQ(fFactory->getClassInfo(0, &info), vst3::kResultOk);
    EXPECT_EQ(std::memcmp(info.cid, kTestCID.data(), 16), 0);
    // 'Kest' and 'Test' stored first character first.
    EXPECT_EQ(std::string(info.cid + 8, 8), "KestTest");
    EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_STREQ(info.name, "Test Synth \xC3\xA9");

    vst3::PClassInfo2 info2{};
    ASSERT_EQ(fFactory->getClassInfo2(0, &info2), vst3::kResultOk);
    EXPECT_EQ(info2.classFlags, 2u);
    EXPECT_STREQ(info2.subCategories, "Instrument|Synth");
    EXPECT_STREQ(info2.vendor, "");
    EXPECT_STREQ(info2.version, "1.5.4");
    EXPECT_STREQ(info2.sdkVersion, "VST 3.7.8");

    vst3::PClassInfoW infoW{};
    ASSERT_EQ(fFactory->getClassInfoUnicode(0, &infoW), vst3::kResultOk);
    EXPECT_EQ(std::u16string(infoW.name), u"Test Synth \u00E9");
    EXPECT_EQ(std::u16string(infoW.version), u"1.5.4");
    EXPECT_STREQ(infoW.category, "Audio Module Class");
    EXPECT_STREQ(infoW.subCategories, "Instrument|Synth");

    // With one class registered, 1 is the first index past the end.
    EXPECT_EQ(fFactory->getClassInfo(1, &info), vst3::kInvalidArgument);
    EXPECT_EQ(fFactory->getClassInfo2(-1, &info2), vst3::kInvalidArgument);
    EXPECT_EQ(fFactory->getClassInfoUnicode(0, nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(fFactory->AddClass(TestClass()), -1) << "the identifier is taken";
}

TEST_F(IPlugFactoryTest, CreatesInstancesByClassAndInterface)
{
    void* obj = nullptr;
    ASSERT_EQ(fFactory->createInstance(kTestCID.data(), vst3::IComponent::kIID.data(), &obj),
              vst3::kResultOk);
    auto* component = static_cast<vst3::IComponent*>(obj);
    EXPECT_EQ(component->initialize(nullptr), vst3::kResultOk);
    // The new object starts with one reference and queryInterface adds the host's. The factory has
    // to give up the first, or this release would return 1.
    EXPECT_EQ(component->release(), 0u) << "the host holds the only reference";
    EXPECT_EQ(sDestroyed.load(), 1);

    ASSERT_EQ(fFactory->createInstance(kTestCID.data(), vst3::IAudioProcessor::kIID.data(), &obj),
              vst3::kResultOk);
    static_cast<vst3::IAudioProcessor*>(obj)->release();
    EXPECT_EQ(sDestroyed.load(), 2);

    // An interface the class lacks: nothing handed out, nothing leaked.
    obj = reinterpret_cast<void*>(1);
    // The instance exists before the interface lookup fails, so the factory must release it again;
    // that takes sDestroyed from 2 to 3.
    EXPECT_EQ(fFactory->createInstance(kTestCID.data(), vst3::IPlugView::kIID.data(), &obj),
              vst3::kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(sDestroyed.load(), 3);

    vst3::UID const unknown = vst3::MakeUID(1, 2, 3, 4);
    EXPECT_NE(fFactory->createInstance(unknown.data(), vst3::IComponent::kIID.data(), &obj),
              vst3::kResultOk);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(fFactory->createInstance(nullptr, vst3::IComponent::kIID.data(), &obj),
              vst3::kInvalidArgument);
    EXPECT_EQ(fFactory->createInstance(kTestCID.data(), nullptr, &obj), vst3::kInvalidArgument);
    // The count stays at 3: neither the unknown class nor the null arguments led to an instance
    // being made and thrown away.
    EXPECT_EQ(sDestroyed.load(), 3);
}

TEST_F(IPlugFactoryTest, SharedFactoryLivesUntilTheLastRelease)
{
    iplug::IPlugFactory* again = iplug::IPlugFactory::AcquireShared(&Configure);
    EXPECT_EQ(again, fFactory);
    EXPECT_EQ(sConfigured.load(), 1);
    void* obj = nullptr;
    ASSERT_EQ(fFactory->queryInterface(vst3::IPluginFactory2::kIID.data(), &obj), vst3::kResultOk);
    EXPECT_EQ(obj, static_cast<vst3::IPluginFactory3*>(fFactory));
    // Three references are out here: the one from SetUp, the one in again and the one from
    // queryInterface. The releases therefore return 2, 1 and 0.
    EXPECT_EQ(static_cast<vst3::FUnknown*>(obj)->release(), 2u);
    EXPECT_EQ(again->release(), 1u);
    EXPECT_EQ(fFactory->release(), 0u);

    // Stored in fFactory so that TearDown releases the new factory rather than the deleted one.
    fFactory = iplug::IPlugFactory::AcquireShared(&Configure);
    ASSERT_NE(fFactory, nullptr);
    EXPECT_EQ(sConfigured.load(), 2) << "a new factory after the last release";
    EXPECT_EQ(fFactory->countClasses(), 1);
}

// A host context that offers no run loop. Its reference count shows whether the factory is holding
// it.
class RunLoopHost final : public test_host::StackObject<vst3::FUnknown>
{
};

// A host context that also offers a Linux run loop, as hosts may through
// setHostContext.
class HostWithRunLoop final : public test_host::StackObject<vst3::IRunLoop>
{
public:
    // The four methods below merely complete the interface; the test looks at the pointer and the
    // reference count and registers nothing.
    vst3::tresult registerEventHandler(vst3::IEventHandler*, vst3::FileDescriptor) override
    {
        return vst3::kResultOk;
    }
    vst3::tresult unregisterEventHandler(vst3::IEventHandler*) override { return vst3::kResultOk; }
    vst3::tresult registerTimer(vst3::ITimerHandler*, vst3::TimerInterval) override
    {
        return vst3::kResultFalse;
    }
    vst3::tresult unregisterTimer(vst3::ITimerHandler*) override { return vst3::kResultOk; }
};

TEST_F(IPlugFactoryTest, FindsTheRunLoopTheHostContextOffers)
{
    HostWithRunLoop host;
    ASSERT_EQ(fFactory->setHostContext(&host), vst3::kResultOk);
    vst3::IRunLoop* loop = fFactory->AcquireRunLoop();
    ASSERT_EQ(loop, static_cast<vst3::IRunLoop*>(&host));
    // One reference belongs to the stack object itself, one to the factory since setHostContext,
    // and one to the caller of AcquireRunLoop.
    EXPECT_EQ(host.References(), 3) << "the caller owns one reference";
    loop->release();
    // Clearing the context makes the factory drop its reference before host goes out of scope.
    ASSERT_EQ(fFactory->setHostContext(nullptr), vst3::kResultOk);
    EXPECT_EQ(host.References(), 1);
}

TEST_F(IPlugFactoryTest, KeepsTheHostContextAndFindsNoRunLoopWhereNoneIsOffered)
{
    RunLoopHost host;
    // No context has been set yet, which must give null just like a context without a run loop.
    EXPECT_EQ(fFactory->AcquireRunLoop(), nullptr);
    ASSERT_EQ(fFactory->setHostContext(&host), vst3::kResultOk);
    EXPECT_EQ(host.References(), 2);
    EXPECT_EQ(fFactory->HostContext(), &host);
    EXPECT_EQ(fFactory->AcquireRunLoop(), nullptr);
    ASSERT_EQ(fFactory->setHostContext(nullptr), vst3::kResultOk);
    EXPECT_EQ(host.References(), 1);
    ASSERT_EQ(fFactory->setHostContext(&host), vst3::kResultOk);
    fFactory->release(); // the factory goes and lets the context go
    fFactory = nullptr;
    EXPECT_EQ(host.References(), 1);
}

TEST(IPlugMakePlugTest, ConstructsUnderTheMutexWithOneReference)
{
    sDestroyed = 0;
    vst3::FUnknown* unknown = iplug::MakePlug<test_host::TestPlug>();
    ASSERT_NE(unknown, nullptr);
    void* obj = nullptr;
    ASSERT_EQ(unknown->queryInterface(vst3::IEditController::kIID.data(), &obj), vst3::kResultOk);
    static_cast<vst3::IEditController*>(obj)->release();
    // The query above added a reference and its release took it back, so reaching 0 here shows
    // that MakePlug returned exactly one.
    EXPECT_EQ(unknown->release(), 0u);
}

} // namespace
