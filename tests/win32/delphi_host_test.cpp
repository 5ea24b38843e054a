// The built library driven by a host built with Delphi: every operation
// called with the floating-point traps unmasked, and the flags of the others
// raised or not, and checked to leave that state as it found it; on 32-bit
// Windows with the stack aligned to 4 bytes only and checked to be __stdcall.
// The frames must be those of the model, computed here in the default
// environment.
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <string>

#include "meter/meter_model.h"
#include "tests/support/test_support.h"
#include "tests/support/win32/delphi_call.h"
#include "tools/host/drawing_target.h"
#include "tools/host/host_objects.h"
#include "tools/host/plugin_library.h"

namespace bvm {
namespace {

using host::THostCore;
using host::TPluginLibrary;
using test::CallAsDelphi;
using test::CallSlotAsDelphi;
using test::THostFlags;

#if defined(__i386__)

extern "C" {
uint32_t __stdcall StdcallEcho(uint32_t value) { return value; }
uint32_t CdeclEcho(uint32_t value) { return value; }
__attribute__((thiscall)) uint32_t ThiscallEcho(uint32_t value) { return value; }
// Removes its argument, as stdcall does, but loses the caller's EBX.
__attribute__((naked)) uint32_t __stdcall EbxLosingEcho(uint32_t) {
    asm("movl 4(%esp), %eax\n\txorl %ebx, %ebx\n\tret $4");
}
// Where the stack stood just before the call.
__attribute__((naked)) uint32_t __stdcall StackBeforeCall() { asm("leal 4(%esp), %eax\n\tret"); }
}

// The caller itself tells a __stdcall operation from the others.
TEST(DelphiCaller, TellsStdcallFromOtherConventions) {
    const struct {
        const char* convention;
        const void* function;
        bool keeps;
    } cases[] = {
        {"stdcall", reinterpret_cast<const void*>(&StdcallEcho), true},
        {"cdecl", reinterpret_cast<const void*>(&CdeclEcho), false},
        {"thiscall", reinterpret_cast<const void*>(&ThiscallEcho), false},
        {"stdcall losing EBX", reinterpret_cast<const void*>(&EbxLosingEcho), false},
    };
    for (const auto& c : cases) {
        const test::TStackCall call = test::CallOnMisalignedStack(c.function, {0x1234});
        EXPECT_EQ(call.KeptStdcall, c.keeps) << c.convention;
        if (c.keeps) {
            EXPECT_EQ(call.Result, 0x1234u) << c.convention;
        }
    }
}

TEST(DelphiCaller, AlignsTheStackToFourBytesOnly) {
    const test::TStackCall call = test::CallOnMisalignedStack(reinterpret_cast<const void*>(&StackBeforeCall), {});
    EXPECT_TRUE(call.KeptStdcall);
    EXPECT_EQ(call.Result % 16, 4u);
}

#endif

// The tests compute the frames they expect in their own state, which every
// call as a Delphi host gives back.
TEST(DelphiCaller, GivesTheCallersStateBack) {
    const test::TFloatState own = test::CurrentFloatState();
    {
        const TUnmaskedFloatTraps host;
        ASSERT_NE(test::CurrentFloatState(), own);
    }
    EXPECT_EQ(test::CurrentFloatState(), own);
}

// Peaks that reach every part of the quantiser: the published table, ties,
// the last value below a boundary and the first at it, and values without a
// finite level.
const float kPeaks[][2] = {
    {0.0f, 0.0f},
    {5.0f, 0.1f},
    {1.0f, 2.0f},
    {4.2169647216796875f, 0.749894201755523681640625f},  // ties
    {0x1.0de2cp+2f, 0x1.0de2c2p+2f},                     // either side of index 39
    {0x1.b2e688p-5f, 0x1.b2e68ap-5f},                    // either side of index 1
    {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()},
    {-std::numeric_limits<float>::infinity(), FLT_MAX},
    {0x1p-149f, -1.0f},
    {std::numeric_limits<float>::signaling_NaN(), 5.7f},
    {1.06f, 1.189f},
    {0.05f, 0.0531f},
};

void ExpectFrames(void* visualization, host::TDrawingTarget& target, int32_t width, int32_t height) {
    const test::TLoadedArtwork art;
    TStereoMeter model;
    int frame = 0;
    for (int round = 0; round < 3; ++round)
        for (const auto& p : kPeaks) {
            ++frame;
            if (frame == 20) {
                width = 800;
                height = 600;
                CallSlotAsDelphi<void>(visualization, 10, width, height);
            }
            TAIMPVisualData data{};
            data.Peaks[0] = p[0];
            data.Peaks[1] = p[1];
            const THostFlags flags = frame % 2 == 0 ? THostFlags::Raised : THostFlags::Clear;
            CallSlotAsDelphi<void>(flags, visualization, 8, 3, 4, 1);
            CallSlotAsDelphi<void>(flags, visualization, 9, target.Handle(), &data);
            model.Step(p[0], p[1]);
            const test::TExpectedFrame expected = test::ReferenceFrame(
                art, target.Width(), target.Height(), width, height, {model.VUL, model.VUR, model.PL, model.PR});
            ASSERT_EQ(test::FirstDifference(expected, target.Pixels(), target.Stride()), "") << "frame " << frame;
        }
}

TEST(DelphiHost, EveryOperationFromLoadToUnload) {
    const TPluginLibrary library(BVM_PLUGIN_PATH);
    IAIMPPlugin* plugin = nullptr;
    ASSERT_EQ(CallAsDelphi<HRESULT>(reinterpret_cast<const void*>(library.GetHeader()), &plugin), S_OK);
    ASSERT_NE(plugin, nullptr);

    EXPECT_EQ(std::u16string(CallSlotAsDelphi<PWideChar>(plugin, 3, 0)), u"Brisvaldomatics");
    EXPECT_EQ(std::u16string(CallSlotAsDelphi<PWideChar>(plugin, 3, 1)), u"Orvel_Tamsink");
    EXPECT_EQ(std::u16string(CallSlotAsDelphi<PWideChar>(plugin, 3, -1)), u"");
    EXPECT_EQ(CallSlotAsDelphi<int32_t>(plugin, 4), 4);
    void* unknown = nullptr;
    EXPECT_EQ(CallSlotAsDelphi<HRESULT>(plugin, 0, &IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, plugin);
    EXPECT_EQ(CallSlotAsDelphi<HRESULT>(plugin, 0, &IID_IAIMPCore, &unknown), E_NOINTERFACE);
    EXPECT_EQ(CallSlotAsDelphi<ULONG>(plugin, 2), 1u);
    EXPECT_EQ(CallSlotAsDelphi<ULONG>(plugin, 1), 2u);
    EXPECT_EQ(CallSlotAsDelphi<ULONG>(plugin, 2), 1u);

    auto* core = new THostCore();
    EXPECT_EQ(CallSlotAsDelphi<HRESULT>(plugin, 5, static_cast<IAIMPCore*>(core)), S_OK);
    CallSlotAsDelphi<void>(plugin, 7, 0, static_cast<IUnknown*>(nullptr));
    IAIMPExtensionEmbeddedVisualization* visualization = core->Visualization();
    ASSERT_NE(visualization, nullptr);

    void* same = nullptr;
    EXPECT_EQ(CallSlotAsDelphi<HRESULT>(visualization, 0, &IID_IAIMPExtensionEmbeddedVisualization, &same), S_OK);
    EXPECT_EQ(same, visualization);
    EXPECT_EQ(CallSlotAsDelphi<ULONG>(visualization, 2), 2u);
    EXPECT_EQ(CallSlotAsDelphi<ULONG>(visualization, 1), 3u);
    EXPECT_EQ(CallSlotAsDelphi<ULONG>(visualization, 2), 2u);
    EXPECT_EQ(CallSlotAsDelphi<int32_t>(visualization, 3), 0);
    int32_t width = 0, height = 0;
    EXPECT_EQ(CallSlotAsDelphi<HRESULT>(visualization, 4, &width, &height), E_FAIL);  // and the size all the same
    EXPECT_EQ(width, 530);
    EXPECT_EQ(height, 320);
    IAIMPString* name = nullptr;
    ASSERT_EQ(CallSlotAsDelphi<HRESULT>(visualization, 5, &name), S_OK);
    EXPECT_EQ(static_cast<host::THostString*>(name)->Text(), u"Brisvaldomatics");
    name->Release();
    host::TDrawingTarget target(900, 700);
    ASSERT_EQ(CallSlotAsDelphi<HRESULT>(visualization, 6, 638, 470), S_OK);
    ExpectFrames(visualization, target, 638, 470);
    CallSlotAsDelphi<void>(visualization, 7);
    EXPECT_EQ(CallSlotAsDelphi<ULONG>(visualization, 2), 1u);

    CallSlotAsDelphi<void>(plugin, 6);
    EXPECT_EQ(CallSlotAsDelphi<ULONG>(plugin, 2), 0u);
    core->ReleaseExtensions();
    EXPECT_EQ(core->Release(), 0u);
}

// An error raised and caught inside the library on the way to E_FAIL: an
// image missing, or a background that Wine's GDI+ divides by zero to read
// (an EMF whose size in millimetres is nought), which with the host's traps
// would end the host.
TEST(DelphiHost, FailingInitializeReturnsItsResult) {
    for (const char* path : {BVM_PLUGIN_WITHOUT_PEAK_PATH, BVM_PLUGIN_WITH_EMF_BACKGROUND_PATH}) {
        SCOPED_TRACE(path);
        const TPluginLibrary library(path);
        IAIMPPlugin* plugin = nullptr;
        ASSERT_EQ(CallAsDelphi<HRESULT>(reinterpret_cast<const void*>(library.GetHeader()), &plugin), S_OK);
        auto* core = new THostCore();
        EXPECT_EQ(CallSlotAsDelphi<HRESULT>(plugin, 5, static_cast<IAIMPCore*>(core)), S_OK);
        IAIMPExtensionEmbeddedVisualization* visualization = core->Visualization();
        ASSERT_NE(visualization, nullptr);
        EXPECT_EQ(CallSlotAsDelphi<HRESULT>(THostFlags::Raised, visualization, 6, 638, 470), E_FAIL);
        host::TDrawingTarget target(638, 470);
        TAIMPVisualData data{};
        data.Peaks[0] = data.Peaks[1] = 5.0f;
        CallSlotAsDelphi<void>(visualization, 9, target.Handle(), &data);
        CallSlotAsDelphi<void>(visualization, 7);
        CallSlotAsDelphi<ULONG>(visualization, 2);
        CallSlotAsDelphi<void>(plugin, 6);
        EXPECT_EQ(CallSlotAsDelphi<ULONG>(plugin, 2), 0u);
        core->ReleaseExtensions();
        core->Release();
    }
}

}  // namespace
}  // namespace bvm
