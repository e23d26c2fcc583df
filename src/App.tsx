import { AnimatePresence, MotionConfig, motion } from "motion/react";
import { lazy, Suspense, useCallback, useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import { DesktopUpdateBar } from "@/components/features/community-shell/DesktopUpdateBar";
import { VoiceSessionProvider } from "@/components/features/community-shell/VoiceSessionProvider";
import { motionPage } from "@/components/ui/motion";
import { getSessionSnapshot, subscribeSession } from "@/services/session";
import { useActivityListeners, useReloadKeySuppression } from "@/routes/activity";
import { BootScreen } from "@/routes/BootScreen";
import { useBoot } from "@/routes/boot";
import { SignInScreen, SignUpScreen } from "@/routes/login";
import { destinationAfterSignIn, redirectFor, resolveRoute, type Route } from "@/routes/route-table";
import { SignedInServices } from "@/routes/SignedInServices";

// Only the sign-in and sign-up screens ship in the first script; every signed-in screen loads on demand.
const SolvaHomeScreen = lazy(() => import("@/components/features/solva-home/SolvaHomeScreen"));
const AppShell = lazy(() => import("@/components/features/community-shell/AppShell"));
const MeShell = lazy(() => import("@/components/features/community-shell/MeShell"));
const InviteLandingPage = lazy(() => import("@/components/features/community-shell/InviteLandingPage"));
const AssistirPage = lazy(() => import("@/components/features/assistir/AssistirPage"));

function currentPathname(): string {
  return window.location.pathname;
}

function renderRoute(route: Route, onNavigate: (path: string) => void, onSuccess: () => void): ReactNode {
  switch (route.screen) {
    case "login":
      return <SignInScreen onNavigate={onNavigate} onSuccess={onSuccess} />;
    case "cadastro":
      return <SignUpScreen onNavigate={onNavigate} onSuccess={onSuccess} />;
    case "home":
      return <SolvaHomeScreen onNavigate={onNavigate} />;
    case "friends":
      return <MeShell onNavigate={onNavigate} />;
    case "invite":
      return <InviteLandingPage inviteCode={route.inviteCode} onNavigate={onNavigate} />;
    case "assistir":
      return <AssistirPage inviteCode={route.inviteCode} onNavigate={onNavigate} />;
    case "shell":
      return <AppShell onNavigate={onNavigate} />;
  }
}

export default function App() {
  const [path, setPath] = useState(currentPathname);
  const { booting, restored } = useBoot();
  const session = useSyncExternalStore(subscribeSession, getSessionSnapshot);
  const signedIn = session.accessToken !== null;
  const userId = signedIn ? (session.user?.id ?? null) : null;
  const active = !booting && signedIn;

  const navigate = useCallback((to: string) => {
    window.history.pushState(null, "", to);
    setPath(to);
  }, []);

  useEffect(() => {
    const onPop = () => setPath(currentPathname());
    window.addEventListener("popstate", onPop);
    return () => window.removeEventListener("popstate", onPop);
  }, []);

  useEffect(() => {
    if (booting) return;
    const target = redirectFor(path, signedIn, restored);
    if (target !== null) navigate(target);
  }, [path, booting, restored, signedIn, navigate]);

  useActivityListeners(path, signedIn);
  useReloadKeySuppression();

  let screen: ReactNode;
  if (booting) {
    screen = <BootScreen />;
  } else {
    const route = resolveRoute(path, signedIn);
    // "next" is read from the address as it is when the screen renders.
    const destination = destinationAfterSignIn(window.location.search);
    screen = (
      <div className="flex h-screen flex-col">
        <DesktopUpdateBar />
        <div className="relative min-h-0 flex-1">
          <AnimatePresence mode="wait" initial={false}>
            <motion.div
              key={route.key}
              className="h-full min-h-0"
              initial={{ opacity: 0, y: 8 }}
              animate={{ opacity: 1, y: 0 }}
              exit={{ opacity: 0, y: -6 }}
              transition={motionPage}
            >
              <Suspense fallback={null}>{renderRoute(route, navigate, () => navigate(destination))}</Suspense>
            </motion.div>
          </AnimatePresence>
        </div>
      </div>
    );
  }

  return (
    <MotionConfig reducedMotion="user">
      <VoiceSessionProvider>
        <SignedInServices userId={userId} active={active} />
        {screen}
      </VoiceSessionProvider>
    </MotionConfig>
  );
}
