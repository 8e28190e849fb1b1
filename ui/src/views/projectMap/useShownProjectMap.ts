import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import type { ProjectMap } from '../../api/types';
import { localizeHostMap } from './hostMapText';

/**
 * The map as a view shows it: a map the host built without a model has its
 * fixed texts in the interface language (and follows a language switch);
 * other maps are the same object.
 */
export function useShownProjectMap<M extends ProjectMap | null | undefined>(map: M): M {
  const { t, i18n } = useTranslation();
  const language = i18n.language;
  return useMemo(() => localizeHostMap(map, t, language), [map, t, language]);
}
