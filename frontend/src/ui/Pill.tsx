import type { ReactNode } from 'react';
import type { Tone } from '../state/components';

export function Pill({ tone, className, children }: { tone: Tone; className?: string; children: ReactNode }) {
  return <span className={`pill pill-${tone}${className ? ` ${className}` : ''}`}>{children}</span>;
}
