// TGIFAnimator in the class registry, with its stored properties (the
// standard ones of a control included: Align, Cursor, DragMode, mouse and drag events).
#include "animator/GIFAnimator.h"
#include "platform/windowing/StandardClasses.h"

namespace kelmora {

void RegisterAnimatorClasses() {
    using A = TGIFAnimator;
    RegisterComponentClass<A>("TGIFAnimator",
                              StandardControlProperties<A>() +
                                  std::vector<TPropertyInfo>{
                                      BooleanProperty<A>("Animate", [](A& a, bool v) { a.SetAnimate(v); }),
                                      BooleanProperty<A>("AutoSize", [](A& a, bool v) { a.SetAutoSize(v); }),
                                      BooleanProperty<A>("Center", [](A& a, bool v) { a.SetCenter(v); }),
                                      BooleanProperty<A>("Loop", [](A& a, bool v) { a.SetLoop(v); }),
                                      BooleanProperty<A>("Stretch", [](A& a, bool v) { a.SetStretch(v); }),
                                      BooleanProperty<A>("Transparent", [](A& a, bool v) { a.SetTransparent(v); }),
                                      // "Image.Data" reaches the image's own stored Data.
                                      ObjectProperty<A>("Image", [](A& a) { return a.Image(); }),
                                      EventProperty<A>("OnStart", &A::OnStart),
                                      EventProperty<A>("OnStop", &A::OnStop),
                                      EventProperty<A>("OnChange", &A::OnChange),
                                      EventProperty<A>("OnFrameChanged", &A::OnFrameChanged),
                                  });
}

} // namespace kelmora
