#pragma once

// One instance of the instrument driven through its VST3 interfaces, as a
// host would: created by the module's factory, initialised, set up and
// activated. The host objects come from the kit's test host. The test's
// application object points its Documents folder at a temporary folder, so
// the instance's settings never reach the real home folder.

#include "framework/ApplicationKit/PApplication.h"
#include "framework/ApplicationKit/PMessage.h"
#include "platform/vst3/VST3Interfaces.h"
#include "plugin/Plugin/QorinPlugin.h"
#include "plugin/Plugin/VaxoFactory.h"
#include "tests/platform/iplug/VST3TestHost.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace plugin_test
{

// Holds the process's application object with its Documents folder in a
// temporary folder while it lives.
class ApplicationScope
{
public:
    ApplicationScope()
    {
        PApplication* application = PApplication::AcquireShared();
        EXPECT_NE(application, nullptr);
        fSavedDocuments = p_app->DocumentsFolder();
        p_app->SetDocumentsFolder(PString(fDocuments.Path().c_str()));
        p_app->Settings()->MakeEmpty();
    }
    ~ApplicationScope()
    {
        p_app->SetDocumentsFolder(fSavedDocuments);
        p_app->Settings()->MakeEmpty();
        PApplication::ReleaseShared();
    }
    ApplicationScope(ApplicationScope const&) = delete;
    ApplicationScope& operator=(ApplicationScope const&) = delete;

private:
    test_support::TempFolder fDocuments{"vaxo-plugin"};
    PString fSavedDocuments;
};

template <typename T> T* Query(vst3::FUnknown* object)
{
    void* result = nullptr;
    if (object->queryInterface(T::kIID.data(), &result) != vst3::kResultOk)
        return nullptr;
    return static_cast<T*>(result);
}

class Instance
{
public:
    Instance()
    {
        vst3::IPluginFactory* factory = p_vaxo_get_plugin_factory();
        EXPECT_NE(factory, nullptr);
        void* object = nullptr;
        EXPECT_EQ(
            factory->createInstance(kVaxoClassID.data(), vst3::IComponent::kIID.data(), &object),
            vst3::kResultOk);
        factory->release();
        fComponent = static_cast<vst3::IComponent*>(object);
        if (fComponent == nullptr)
            return;
        fProcessor = Query<vst3::IAudioProcessor>(fComponent);
        fController = Query<vst3::IEditController>(fComponent);
        fMapping = Query<vst3::IMidiMapping>(fComponent);
        fUnits = Query<vst3::IUnitInfo>(fComponent);
        EXPECT_EQ(fComponent->initialize(nullptr), vst3::kResultOk);
    }

    ~Instance()
    {
        if (fComponent == nullptr)
            return;
        if (fActive)
            Deactivate();
        fComponent->terminate();
        for (vst3::FUnknown* object :
             {static_cast<vst3::FUnknown*>(fProcessor), static_cast<vst3::FUnknown*>(fController),
              static_cast<vst3::FUnknown*>(fMapping), static_cast<vst3::FUnknown*>(fUnits)}) {
            if (object != nullptr)
                object->release();
        }
        fComponent->release();
    }

    Instance(Instance const&) = delete;
    Instance& operator=(Instance const&) = delete;

    // The object behind the interfaces, for looking at the engine.
    QorinPlugin* Plugin() const { return static_cast<QorinPlugin*>(fComponent); }

    void Activate(double rate = 48000.0, int maxBlock = 4096)
    {
        vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, maxBlock, rate};
        EXPECT_EQ(fProcessor->setupProcessing(setup), vst3::kResultOk);
        EXPECT_EQ(fComponent->setActive(1), vst3::kResultOk);
        EXPECT_EQ(fProcessor->setProcessing(1), vst3::kResultOk);
        fActive = true;
    }

    void Deactivate()
    {
        EXPECT_EQ(fProcessor->setProcessing(0), vst3::kResultOk);
        EXPECT_EQ(fComponent->setActive(0), vst3::kResultOk);
        fActive = false;
    }

    // One block into `output` (which holds at least `frames` samples).
    vst3::tresult Process(test_host::StereoOutput& output, int frames,
                          test_host::EventList* events = nullptr,
                          test_host::ParameterChanges* changes = nullptr,
                          vst3::ProcessContext* context = nullptr)
    {
        vst3::ProcessData data = test_host::MakeProcessData(frames, &output.fBus);
        data.inputEvents = events;
        data.inputParameterChanges = changes;
        data.processContext = context;
        return fProcessor->process(data);
    }

    std::vector<unsigned char> GetState()
    {
        test_host::MemoryStream stream;
        EXPECT_EQ(fComponent->getState(&stream), vst3::kResultOk);
        return stream.fBytes;
    }

    vst3::tresult SetState(std::vector<unsigned char> const& bytes)
    {
        test_host::MemoryStream stream;
        stream.fBytes = bytes;
        return fComponent->setState(&stream);
    }

    vst3::IComponent* fComponent = nullptr;
    vst3::IAudioProcessor* fProcessor = nullptr;
    vst3::IEditController* fController = nullptr;
    vst3::IMidiMapping* fMapping = nullptr;
    vst3::IUnitInfo* fUnits = nullptr;
    bool fActive = false;
};

// ASCII text of a UTF-16 field (the expected texts are ASCII).
inline std::string Narrow(vst3::char16 const* text, int capacity)
{
    std::string result;
    for (int i = 0; i < capacity && text[i] != 0; i++)
        result.push_back(text[i] < 128 ? static_cast<char>(text[i]) : '?');
    return result;
}

inline double RootMeanSquare(std::vector<float> const& samples)
{
    double sum = 0.0;
    for (float x : samples)
        sum += static_cast<double>(x) * x;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

} // namespace plugin_test
