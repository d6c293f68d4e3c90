#pragma once

#include <QList>
#include <QPointer>
#include <memory>
#include <utility>

class QObject;
class QWidget;

namespace qor::pd {

// The window's one rule for calls that run a nested event loop (a dialog's
// exec, the static file dialog and message box functions, a menu's exec):
// each runs through run(), and while one runs nothing the window takes away
// is destroyed. A dropped widget (a lost device's view, the pages a rebuild
// replaces) is hidden and kept, every deferred deletion of a widget is held
// back, and what else is handed over (a settings tree, a device) is kept;
// all of it goes once the outermost call has returned, from the event loop,
// so after the callers have returned too. Left to Qt, a widget whose
// deleteLater() ran inside a nested loop is deleted in that same loop, with
// the dialog it parents still on the stack.
class modal_call {
public:
    // A box the user answers, or a wait for work done off the window's
    // thread (a device search): the window paints meanwhile, but a wait
    // holds nothing back, is not ended by end_all, and is no modal call to
    // running(), so that what is let go meanwhile goes as it would without it.
    enum class kind { box, wait };

    // Runs `call` on behalf of `owner` (may be null). False when the owner
    // was taken away or destroyed meanwhile, or the calls were ended: the
    // caller then returns without touching it. Once ended, no box runs
    // until the outermost has returned; for an owner already taken away
    // no call runs at all.
    template <class Call>
    static bool run(QObject const* owner, Call&& call, kind what = kind::box) {
        if (owner && dropped(owner))
            return false;
        QPointer<QObject const> const alive(owner);
        if (what == kind::wait) {
            std::forward<Call>(call)();
            return !owner || (alive && !dropped(alive.data()));
        }
        bool ended = false;
        {
            scope const running;
            if (!ending())
                std::forward<Call>(call)();
            ended = ending();
        }
        return !ended && (!owner || (alive && !dropped(alive.data())));
    }

    // Whether a modal call runs.
    static bool running();
    // Takes `w` out of its parent, hides it and deletes it from the event
    // loop: once no modal call runs.
    static void drop(QWidget* w);
    // Destroys `held` now when no modal call runs, else after the widgets
    // dropped meanwhile.
    static void keep(std::shared_ptr<void> held);
    // Whether `o` or one of its parents was dropped.
    static bool dropped(QObject const* o);
    // Rejects every modal dialog and closes every popup, so that the calls
    // running them return: for a window that closes.
    static void end_all();
    // Whether end_all() ended the calls that still run.
    static bool ending();

    // Calls `fn` with each object of `snapshot` that is still there and was
    // not taken away. A loop whose body may run a modal call walks such a
    // snapshot, taken before it starts, instead of the container itself,
    // which the call's event loop may change or free.
    template <class T, class Fn>
    static void each_kept(QList<QPointer<T>> const& snapshot, Fn&& fn) {
        for (auto const& kept : snapshot)
            if (kept && !dropped(kept.data()))
                fn(kept.data());
    }

private:
    class scope {
    public:
        scope();
        ~scope();
        scope(scope const&) = delete;
        scope& operator=(scope const&) = delete;
    };
};

} // namespace qor::pd
