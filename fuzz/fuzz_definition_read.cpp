// The window-definition reader on arbitrary bytes: parsing either fails with
// one of our own exceptions or gives a tree that writes and parses back to
// itself; reading it onto a form of the headless window system (with the
// form, image holder, standard control, animator and file drop classes
// registered) either fails with our own exceptions or builds the parts, and
// destroying the form afterwards is clean.
#include <cstddef>
#include <cstdint>
#include <span>

#include "animator/GIFAnimator.h"
#include "filedrop/FileDrag.h"
#include "platform/headless/HeadlessWindowSystem.h"
#include "platform/windowing/Definitions.h"
#include "platform/windowing/Forms.h"
#include "platform/windowing/StandardClasses.h"

namespace {

kelmora::TMethodTable& Methods() {
    static kelmora::TMethodTable methods = [] {
        kelmora::TMethodTable m;
        for (const char* name : {"FormCreate", "FormShow", "cmp_FileDragDrop", "Changed"})
            m.Add(name, kelmora::TNotifyEvent([](kelmora::TObject*) {}));
        return m;
    }();
    return methods;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelmora;
    static const bool Registered = [] {
        RegisterWindowingClasses();
        RegisterStandardControls();
        RegisterAnimatorClasses();
        RegisterFileDragClasses();
        return true;
    }();
    (void)Registered;

    const std::span<const std::uint8_t> bytes(data, size);
    TDefinitionNode tree;
    try {
        tree = ParseDefinition(bytes);
    } catch (const Exception&) {
        return 0;
    }
    const auto written = WriteDefinition(tree);
    if (WriteDefinition(ParseDefinition(written)) != written) __builtin_trap();

    THeadlessWindowSystem ws;
    TApplication app(ws);
    auto* form = new TForm(&app);
    try {
        ReadDefinition(*form, bytes, Methods());
        form->Show();
        ws.ProcessMessages();
    } catch (const Exception&) {}
    delete form;
    return 0;
}
