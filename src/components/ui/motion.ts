import type { Transition, Variants } from "motion/react";

/** The shared easing of every tween: a quick start that settles softly. */
export const easeOutExpo = [0.16, 1, 0.3, 1] as const;

/** Dialog overlay fade, dialog exit, update bar, list items. */
export const motionFast: Transition = { type: "tween", duration: 0.16, ease: easeOutExpo };

/** Page transitions and the panels of the friends screen. */
export const motionPage: Transition = { type: "tween", duration: 0.22, ease: easeOutExpo };

/** Dialog entry. */
export const springDialog: Transition = { type: "spring", stiffness: 420, damping: 32, mass: 0.8 };

/** Pop-up menus. */
export const springPopover: Transition = { type: "spring", stiffness: 480, damping: 30, mass: 0.7 };

/** Parent of a list whose items fill in one after another. */
export const listStagger: Variants = {
  hidden: {},
  visible: { transition: { staggerChildren: 0.045, delayChildren: 0.02 } },
};

/** Each item of a `listStagger` list. */
export const listItem: Variants = {
  hidden: { opacity: 0, y: 8 },
  visible: { opacity: 1, y: 0, transition: motionFast },
};
