// Opens the paragraphs or topics of the project in a window of their own. A
// window that cannot be opened is only logged: the panel stays as it is.
import { useTranslation } from 'react-i18next';
import { openRepresentationWindow } from '../../../app/windows';

export function OpenStandaloneButton({ tier, sourcePath, projectName }: { tier: 'paragraphs' | 'topics'; sourcePath: string; projectName: string }) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      className="tier-pill tier-open-standalone"
      title={t(tier === 'paragraphs' ? 'representation.openStandaloneParaTitle' : 'representation.openStandaloneTopicsTitle')}
      onClick={() =>
        void openRepresentationWindow(tier, sourcePath, projectName).catch((error: unknown) =>
          console.warn('[Representation] could not open the window:', error),
        )
      }
    >
      {t('representation.openStandalone')}
    </button>
  );
}
