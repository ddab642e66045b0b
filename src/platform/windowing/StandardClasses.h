#pragma once
// The standard controls as window definitions store them: their classes and
// stored properties for the class registry.
#include <vector>

#include "platform/windowing/Definitions.h"
#include "platform/windowing/Input.h"

namespace kelmora {

// Every control's (ControlProperties) plus Align, Cursor, DragCursor,
// DragMode and the mouse and drag events. A windowless control of another
// layer registers with these:
//   RegisterComponentClass<TMyControl>("TMyControl", StandardControlProperties<TMyControl>());
template <class T>
std::vector<TPropertyInfo> StandardControlProperties() {
    return ControlProperties<T>() +
           std::vector<TPropertyInfo>{
               IdentProperty<T, TAlign>("Align", {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"},
                                        [](T& c, TAlign v) { c.SetAlign(v); }),
               IntegerProperty<T>("Cursor", [](T& c, int v) { c.SetCursor(TCursor(v)); }),
               IntegerProperty<T>("DragCursor", [](T& c, int v) { c.SetDragCursor(TCursor(v)); }),
               IdentProperty<T, TDragMode>("DragMode", {"dmManual", "dmAutomatic"},
                                           [](T& c, TDragMode v) { c.SetDragMode(v); }),
               EventProperty<T>("OnDblClick", &T::OnDblClick),
               EventProperty<T>("OnMouseDown", &T::OnMouseDown),
               EventProperty<T>("OnMouseMove", &T::OnMouseMove),
               EventProperty<T>("OnMouseUp", &T::OnMouseUp),
               EventProperty<T>("OnDragOver", &T::OnDragOver),
               EventProperty<T>("OnDragDrop", &T::OnDragDrop),
               EventProperty<T>("OnStartDrag", &T::OnStartDrag),
               EventProperty<T>("OnEndDrag", &T::OnEndDrag),
           };
}

// RegisterWindowingClasses' classes, then TButton, TCheckBox (Checked), TUpDown (Min,
// Max, Position, Increment, Wrap, Orientation), TToolbarPanel (Margin), all
// with TabOrder, TabStop, Font and ParentFont; TBevel (Shape, Style);
// TLabel3D (Font, Style3D, Angle 0 or 90, AutoSize, Transparent); TOpenPictureDialog (DefaultExt, Filter,
// FilterIndex, Options, Title, InitialDir, FileName).
void RegisterStandardControls();

} // namespace kelmora
