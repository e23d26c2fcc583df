/** The easing of every entrance on the sign-in and sign-up screens. */
export const authEase = [0.22, 1, 0.36, 1] as const;
