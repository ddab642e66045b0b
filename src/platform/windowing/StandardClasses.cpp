// Registration of the standard controls with the class registry.
#include "platform/windowing/StandardClasses.h"

#include "platform/windowing/Dialogs.h"
#include "platform/windowing/ExtCtrls.h"
#include "platform/windowing/StdCtrls.h"

namespace kelmora {

namespace {

// T must offer SetTabOrder, SetTabStop, Font and SetParentFont, as the TNativeControl descendants
// registered below do. Windowless controls take StandardControlProperties directly instead.
template <class T>
std::vector<TPropertyInfo> WindowedProperties() {
    // Font and ParentFont affect each other: a change of the control's font turns ParentFont off
    // through the handler set in TNativeControl's constructor. Of the two, the one applied last
    // therefore decides which font is shown.
    return StandardControlProperties<T>() +
           std::vector<TPropertyInfo>{
               IntegerProperty<T>("TabOrder", [](T& c, int v) { c.SetTabOrder(v); }),
               BooleanProperty<T>("TabStop", [](T& c, bool v) { c.SetTabStop(v); }),
               ObjectProperty<T>("Font", [](T& c) -> TPersistent* { return &c.Font(); }),
               BooleanProperty<T>("ParentFont", [](T& c, bool v) { c.SetParentFont(v); }),
           };
}

} // namespace

// Each call pairs a class name with a property table built on the spot. The setters are lambdas
// without captures, so the tables depend on no object that ends with this function.
void RegisterStandardControls() {
    // TFont and TForm come with these.
    RegisterWindowingClasses();
    RegisterComponentClass<TButton>("TButton", WindowedProperties<TButton>());
    // Checked goes through SetChecked, which does not run Click, so applying a stored tick
    // triggers no click handler. Before the native box exists the value is only kept, and
    // InitNative hands it over later.
    RegisterComponentClass<TCheckBox>(
        "TCheckBox", WindowedProperties<TCheckBox>() +
                         std::vector<TPropertyInfo>{
                             BooleanProperty<TCheckBox>("Checked", [](TCheckBox& c, bool v) { c.SetChecked(v); }),
                         });
    // The order in which the range and Position are applied matters, because each setter clamps at
    // once. While the range is 0 to 100, a Position of 150 becomes 100, and a later Max of 200
    // does not bring 150 back. The orientation names carry no values of their own, so they have to
    // stay in the order of TUDOrientation.
    RegisterComponentClass<TUpDown>(
        "TUpDown",
        WindowedProperties<TUpDown>() +
            std::vector<TPropertyInfo>{
                IntegerProperty<TUpDown>("Min", [](TUpDown& u, int v) { u.SetMin(std::int16_t(v)); }),
                IntegerProperty<TUpDown>("Max", [](TUpDown& u, int v) { u.SetMax(std::int16_t(v)); }),
                IntegerProperty<TUpDown>("Position", [](TUpDown& u, int v) { u.SetPosition(std::int16_t(v)); }),
                IntegerProperty<TUpDown>("Increment", [](TUpDown& u, int v) { u.SetIncrement(v); }),
                BooleanProperty<TUpDown>("Wrap", [](TUpDown& u, bool v) { u.SetWrap(v); }),
                IdentProperty<TUpDown, TUDOrientation>("Orientation", {"udHorizontal", "udVertical"},
                                                       [](TUpDown& u, TUDOrientation v) { u.SetOrientation(v); }),
            });
    // The constructor already aligns the panel to the top, so a stored Align replaces that
    // default. SetMargin realigns the children when the value differs.
    RegisterComponentClass<TToolbarPanel>(
        "TToolbarPanel",
        WindowedProperties<TToolbarPanel>() +
            std::vector<TPropertyInfo>{
                IntegerProperty<TToolbarPanel>("Margin", [](TToolbarPanel& p, int v) { p.SetMargin(v); }),
            });
    // No TabOrder, TabStop or ParentFont here, so the table starts from the windowless set. Both
    // name lists have to follow the order of their enumerations.
    RegisterComponentClass<TBevel>(
        "TBevel",
        StandardControlProperties<TBevel>() +
            std::vector<TPropertyInfo>{
                IdentProperty<TBevel, TBevelShape>(
                    "Shape", {"bsBox", "bsFrame", "bsTopLine", "bsBottomLine", "bsLeftLine", "bsRightLine", "bsSpacer"},
                    [](TBevel& b, TBevelShape v) { b.SetShape(v); }),
                IdentProperty<TBevel, TBevelStyle>("Style", {"bsLowered", "bsRaised"},
                                                   [](TBevel& b, TBevelStyle v) { b.SetStyle(v); }),
            });
    // Font is added by hand, since the windowless set has none. The getter returns the label's own
    // font object, so stored font values change it in place.
    RegisterComponentClass<TLabel3D>(
        "TLabel3D", StandardControlProperties<TLabel3D>() +
                        std::vector<TPropertyInfo>{
                            ObjectProperty<TLabel3D>("Font", [](TLabel3D& l) -> TPersistent* { return &l.Font(); }),
                            IdentProperty<TLabel3D, TTextStyle3D>("Style3D", {"tsNone", "tsRaised", "tsRecessed"},
                                                                  [](TLabel3D& l, TTextStyle3D v) { l.SetStyle3D(v); }),
                            // Degrees counter-clockwise: 0 or 90.
                            IntegerProperty<TLabel3D>("Angle",
                                                      [](TLabel3D& l, int v) {
                                                          // TTextAngle is chosen from just these two numbers.
                                                          // Another value, such as 45, has to be rejected
                                                          // here, because the next line would turn it into
                                                          // ta0.
                                                          if (v != 0 && v != 90) InvalidPropertyValue();
                                                          l.SetTextAngle(v == 90 ? TTextAngle::ta90 : TTextAngle::ta0);
                                                      }),
                            BooleanProperty<TLabel3D>("AutoSize", [](TLabel3D& l, bool v) { l.SetAutoSize(v); }),
                            BooleanProperty<TLabel3D>("Transparent", [](TLabel3D& l, bool v) { l.SetTransparent(v); }),
                        });
    using D = TOpenPictureDialog;
    // The dialog's table is a plain list without the control properties, so it has no Align or
    // mouse events. Options arrives as one complete set in a single SetOptions call, and its names
    // have to follow the order of TOpenOption.
    RegisterComponentClass<D>(
        "TOpenPictureDialog",
        {
            StringProperty<D>("DefaultExt", [](D& d, const std::string& v) { d.SetDefaultExt(v); }),
            StringProperty<D>("Filter", [](D& d, const std::string& v) { d.SetFilter(v); }),
            IntegerProperty<D>("FilterIndex", [](D& d, int v) { d.SetFilterIndex(v); }),
            SetProperty<D, TOpenOptions, TOpenOption>(
                "Options", {"ofReadOnly", "ofHideReadOnly", "ofAllowMultiSelect", "ofPathMustExist", "ofFileMustExist"},
                [](D& d, TOpenOptions v) { d.SetOptions(v); }),
            StringProperty<D>("Title", [](D& d, const std::string& v) { d.SetTitle(v); }),
            StringProperty<D>("InitialDir", [](D& d, const std::string& v) { d.SetInitialDir(v); }),
            StringProperty<D>("FileName", [](D& d, const std::string& v) { d.SetFileName(v); }),
        });
}

} // namespace kelmora
