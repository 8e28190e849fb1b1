import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useSourceLeavesMachine } from '../llm/useSourceLeavesMachine';

export interface RecentProjectEntry {
  path: string;
  name: string;
}

export interface HomePageProps {
  onOpenProjectFolder: () => void;
  scanning?: boolean;
  recentProjects?: readonly RecentProjectEntry[];
  onSelectRecentProject: (path: string) => void;
  onOpenGitCloneModal?: () => void;
  onOpenSampleBook?: () => void;
}

type MockupTab = 'brief' | 'paragraphs' | 'topics' | 'book';

const MOCKUP_FILE = 'packages/reactivity/src/reactive.ts';

/** The lines the preview's citation names, and the ones its code pane lights up. */
const CITED_FIRST = 45;
const CITED_LAST = 53;

/** Lines 44 to 53 of the sample's reactive.ts: the `reactive` factory. */
const CODE_LINES: [number, string][] = [
  [44, 'export function reactive<T extends object>(target: T) {'],
  [45, '  if (isReadonly(target)) return target as any'],
  [46, '  return createReactiveObject('],
  [47, '    target,'],
  [48, '    false,'],
  [49, '    mutableHandlers,'],
  [50, '    mutableCollectionHandlers,'],
  [51, '    reactiveMap'],
  [52, '  )'],
  [53, '}'],
];

const KEYWORDS = new Set(['export', 'function', 'if', 'return', 'as', 'any', 'false', 'true', 'extends', 'object']);

function highlight(line: string): ReactNode[] {
  const parts: ReactNode[] = [];
  const pattern = /([A-Za-z_$][\w$]*)(\s*\()?|([(){}<>,:])|(\s+)|(.)/g;
  let match: RegExpExecArray | null;
  let index = 0;
  while ((match = pattern.exec(line)) !== null) {
    const [whole, word, call, punctuation] = match;
    const key = index++;
    if (word && KEYWORDS.has(word)) {
      parts.push(<span key={key} className="token keyword">{word}</span>);
      if (call) parts.push(call);
    } else if (word && call) {
      parts.push(<span key={key} className="token function">{word}</span>, call);
    } else if (word && /^[A-Z]/.test(word)) {
      parts.push(<span key={key} className="token class-name">{word}</span>);
    } else if (punctuation) {
      parts.push(<span key={key} className="token punctuation">{punctuation}</span>);
    } else {
      parts.push(whole);
    }
  }
  return parts;
}

function Mockup({ scanning, onOpenProjectFolder }: { scanning: boolean; onOpenProjectFolder: () => void }) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<MockupTab>('brief');
  const [highlighted, setHighlighted] = useState(true);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const replayHighlight = () => {
    setHighlighted(false);
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setHighlighted(true), 50);
  };

  const tabs: [MockupTab, string, string, string][] = [
    ['brief', '📌 ', 'representation.tabBrief', 'representation.tabBriefTitle'],
    ['paragraphs', '⚡ ', 'representation.tabParagraphs', 'representation.tabParagraphsTitle'],
    ['topics', '🏷️ ', 'representation.tabTopics', 'representation.tabTopicsTitle'],
    ['book', '📚 ', 'representation.tabBook', 'representation.tabBookTitle'],
  ];
  const topicFiles = [
    ['reactive.ts', 'baseHandlers.ts', 'collectionHandlers.ts'],
    ['effect.ts', 'dep.ts', 'effectScope.ts'],
    ['computed.ts'],
    ['shallow.ts', 'readonly.ts'],
  ];

  return (
    <div className="hero-mockup-wrapper" id="workbench-preview">
      <div className="mockup-caption">
        <span className="mockup-caption-tag">{t('home.mockupCaptionTag')}</span>
        <span className="mockup-caption-text">{t('home.mockupCaptionText')}</span>
      </div>
      <div className="mockup-window">
        <div className="chrome-bar">
          <span className="chrome-dots" aria-hidden="true">
            <i />
            <i />
            <i />
          </span>
          <span className="chrome-title">
            {t('home.mockupChromeApp')} / {t('home.mockupChromeBook')}
          </span>
          <span className="chrome-badge">{t('home.mockupChromeBadge')}</span>
        </div>
        <div className="mockup-body">
          <div className="mockup-rep-pane">
            <div className="rep-tab-list" role="tablist">
              {tabs.map(([id, icon, label, title]) => (
                <button
                  key={id}
                  type="button"
                  role="tab"
                  aria-selected={tab === id}
                  className={tab === id ? 'rep-tab-btn active' : 'rep-tab-btn'}
                  title={t(title)}
                  onClick={() => setTab(id)}
                >
                  {icon}
                  {t(label)}
                </button>
              ))}
            </div>
            <div className="mockup-panel" role="tabpanel">
              {tab === 'brief' && (
                <>
                  <div className="mockup-panel-head">
                    <span className="mockup-pill">{t('home.mockup.briefPill')}</span>
                    <span className="mockup-file-label">overview.md</span>
                  </div>
                  <h4 className="mockup-heading">{t('home.mockup.briefHeading')}</h4>
                  <p className="mockup-text">
                    <strong>{t('home.mockup.briefFunctionLabel')}</strong> {t('home.mockup.briefFunctionText')}
                  </p>
                  <p className="mockup-text">
                    <strong>{t('home.mockup.briefArchLabel')}</strong> {t('home.mockup.briefArchText')}
                  </p>
                  <div className="mockup-chips">
                    {[1, 2, 3].map((n) => (
                      <span key={n} className="mockup-chip">
                        🔹 {t(`home.mockup.briefChip${n}`)}
                      </span>
                    ))}
                  </div>
                </>
              )}
              {tab === 'paragraphs' && (
                <>
                  <div className="mockup-panel-head">
                    <span className="mockup-pill">{t('home.mockup.paragraphsPill')}</span>
                    <span className="mockup-file-label">paragraphs.md</span>
                  </div>
                  {[1, 2, 3, 4].map((n) => (
                    <p key={n} className="mockup-text">
                      <strong>{t(`home.mockup.p${n}Title`)}</strong> {t(`home.mockup.p${n}Text`)}
                    </p>
                  ))}
                </>
              )}
              {tab === 'topics' && (
                <>
                  <div className="mockup-panel-head">
                    <span className="mockup-pill">{t('home.mockup.topicsPill')}</span>
                    <span className="mockup-file-label">topics.json</span>
                  </div>
                  {[1, 2, 3, 4].map((n) => (
                    <div key={n} className="mockup-topic-row">
                      <span className="mockup-topic-num">{n}.</span>
                      <div>
                        <div className="mockup-topic-title">
                          {t(`home.mockup.topic${n}Title`)}
                          <span className="mockup-topic-tag">{t(`home.mockup.topic${n}Tag`)}</span>
                        </div>
                        <div className="mockup-topic-desc">{t(`home.mockup.topic${n}Desc`)}</div>
                        <div className="mockup-chips">
                          {topicFiles[n - 1].map((file) => (
                            <span key={file} className="mockup-file-chip">
                              {file}
                            </span>
                          ))}
                        </div>
                      </div>
                    </div>
                  ))}
                </>
              )}
              {tab === 'book' && (
                <>
                  <div className="mockup-panel-head">
                    <span className="mockup-pill">{t('home.mockup.bookPill')}</span>
                    <span className="mockup-file-label">{t('home.mockup.bookChapter')}</span>
                  </div>
                  <h4 className="mockup-heading">{t('home.mockup.bookHeading')}</h4>
                  <p className="mockup-text">{t('home.mockup.bookLead')}</p>
                  <button type="button" className="mockup-fact-box" title={t('home.mockup.bookJumpTitle')} onClick={replayHighlight}>
                    <span aria-hidden="true">📎</span>
                    <span className="mockup-fact-path">{MOCKUP_FILE}</span>
                    <span className="mockup-fact-range">{`:${CITED_FIRST}-${CITED_LAST}`}</span>
                    <span aria-hidden="true">➔</span>
                    <span className="mockup-fact-action">{t('home.mockup.bookJumpAction')}</span>
                  </button>
                  <p className="mockup-text mockup-inference">
                    <strong>{t('home.mockup.bookWhyLabel')}</strong> {t('home.mockup.bookWhyText')}
                  </p>
                </>
              )}
            </div>
          </div>
          <div className="mockup-connector" aria-hidden="true" title={t('home.jumpConnectorTip')}>
            <span className="mockup-connector-arrow">➔</span>
            <span className="mockup-connector-caption">{t('home.sourceAnchor')}</span>
          </div>
          <div className="mockup-code-pane">
            <div className="mockup-code-head">
              <span className="mockup-code-tab">{MOCKUP_FILE}</span>
              <span className="mockup-code-status">{t('home.mockupPositionedLines')}</span>
            </div>
            <pre className="mockup-code">
              {CODE_LINES.map(([number, text]) => {
                const target = highlighted && number >= CITED_FIRST && number <= CITED_LAST;
                return (
                  <div key={number} className={target ? 'mockup-code-line active-target' : 'mockup-code-line'}>
                    <span className="mockup-line-num">{number}</span>
                    <code>{highlight(text)}</code>
                  </div>
                );
              })}
            </pre>
            <div className="mockup-code-footer">{t('home.codePaneSecurity')}</div>
          </div>
        </div>
      </div>
      <div className="mockup-strip">
        <span>✨ {t('home.mockupStripHint')}</span>
        <button type="button" className="btn btn-primary btn-sm" disabled={scanning} onClick={onOpenProjectFolder}>
          {t('home.mockupStripBtn')}
        </button>
      </div>
    </div>
  );
}

/** The home page: introduction, the three ways in, recent projects and the tour of the product. */
export function HomePage({
  onOpenProjectFolder,
  scanning = false,
  recentProjects = [],
  onSelectRecentProject,
  onOpenGitCloneModal,
  onOpenSampleBook,
}: HomePageProps) {
  const { t } = useTranslation();
  // "Source stays local" is a fact only while the configured model runs on this machine.
  const sourceLeaves = useSourceLeavesMachine();
  const trustIcon = (path: string) => (
    <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="#10b981" strokeWidth="2.4" aria-hidden="true">
      <path d={path} />
    </svg>
  );

  return (
    <div className="home-hero-container">
      <section className="hero-intro-section">
        <span className="hero-trust-pill">{t(sourceLeaves ? 'home.trustPillRemote' : 'home.trustPill')}</span>
        <h1 className="hero-title">
          {t('home.heroTitlePrefix')}
          <span className="hero-title-gradient">{t('home.heroTitleGradient')}</span>
        </h1>
        <p className="hero-subtitle">
          {t('home.heroSubtitleLead')}
          <br />
          <strong>{t('home.heroSubtitleTail')}</strong>
        </p>
        <div className="hero-actions">
          <button
            type="button"
            className="btn btn-primary btn-lg"
            title={t('home.openProjectHint')}
            disabled={scanning}
            onClick={onOpenProjectFolder}
          >
            <span aria-hidden="true">📂</span> {scanning ? t('home.btnScanning') : t('home.btnOpenLocal')}
          </button>
          {onOpenSampleBook && (
            <button type="button" className="btn btn-secondary btn-lg" title={t('home.sampleVue3Desc')} onClick={onOpenSampleBook}>
              <span aria-hidden="true">📘</span> {t('home.btnSampleBook')}
            </button>
          )}
          {onOpenGitCloneModal && (
            <button
              type="button"
              className="btn btn-secondary btn-lg"
              title={t('setupTexts.gitCloneTitle')}
              disabled={scanning}
              onClick={onOpenGitCloneModal}
            >
              <span aria-hidden="true">🔗</span> {t('home.btnGitClone')}
            </button>
          )}
        </div>
        <div className="hero-trust-bar">
          <span>
            {trustIcon('M5 12l5 5L20 7')} {t(sourceLeaves ? 'home.trustSentToProvider' : 'home.trustLocalOnly')}
          </span>
          <span aria-hidden="true">·</span>
          <span>
            {trustIcon('M12 3l8 4v5c0 5-3.5 8-8 9-4.5-1-8-4-8-9V7z')} {t('home.trustVerifiableLines')}
          </span>
          <span aria-hidden="true">·</span>
          <span>
            {trustIcon('M3 17l6-6 4 4 8-8')} {t('home.trustFourTiers')}
          </span>
        </div>
        <p className="hero-os-hint">{t('home.osVersionHint')}</p>
      </section>

      <Mockup scanning={scanning} onOpenProjectFolder={onOpenProjectFolder} />

      {recentProjects.length > 0 && (
        <section className="recent-projects-section">
          <div className="recent-projects-label">
            <span aria-hidden="true">🕘</span> {t('home.recentProjectsLabel')}
          </div>
          <div className="recent-project-chips">
            {recentProjects.slice(0, 5).map((project) => (
              <button
                key={project.path}
                type="button"
                className="recent-project-chip"
                title={project.path}
                disabled={scanning}
                onClick={() => onSelectRecentProject(project.path)}
              >
                <span aria-hidden="true">📁</span>
                <span className="recent-project-name">{project.name}</span>
                <span className="recent-project-path">{project.path}</span>
              </button>
            ))}
          </div>
        </section>
      )}

      <section className="home-scenarios-section">
        <div className="section-head">
          <span className="section-tag">{t('home.scenarios.tag')}</span>
          <h2 className="section-headline">{t('home.scenarios.headline')}</h2>
          <p className="section-subheadline">{t('home.scenarios.subheadline')}</p>
        </div>
        <div className="scenario-grid">
          {(['s1', 's2'] as const).map((s) => (
            <article key={s} className="scenario-card">
              <div className="scenario-card-tags">
                <span className="scenario-tag">{t(`home.scenarios.${s}Tag`)}</span>
                <span className="scenario-kind">{t(`home.scenarios.${s}Kind`)}</span>
              </div>
              <h3 className="scenario-title">{t(`home.scenarios.${s}Title`)}</h3>
              <p className="scenario-lead">{t(`home.scenarios.${s}Lead`)}</p>
              <div className="scenario-block scenario-pain">
                <strong>{t(`home.scenarios.${s}PainLabel`)}</strong>
                <p>{t(`home.scenarios.${s}PainText`)}</p>
              </div>
              <div className="scenario-block scenario-solution">
                <strong>{t(`home.scenarios.${s}SolutionLabel`)}</strong>
                <p>{t(`home.scenarios.${s}SolutionText`)}</p>
              </div>
              <button
                type="button"
                className={s === 's1' ? 'btn btn-secondary btn-block' : 'btn btn-primary btn-block'}
                disabled={scanning}
                onClick={onOpenProjectFolder}
              >
                {t(`home.scenarios.${s}Btn`)}
              </button>
            </article>
          ))}
        </div>
      </section>

      <section className="home-representations-section">
        <div className="section-head">
          <span className="section-tag">{t('home.representationsSection.tag')}</span>
          <h2 className="section-headline">{t('home.representationsSection.headline')}</h2>
          <p className="section-subheadline">{t('home.representationsSection.subheadline')}</p>
        </div>
        <div className="representation-grid-cards">
          {[1, 2, 3, 4].map((n) => (
            <article key={n} className="representation-grid-card">
              <span className="representation-grid-badge">{t(`home.representationsSection.r${n}Badge`)}</span>
              <h3>{t(`home.representationsSection.r${n}Title`)}</h3>
              <p>{t(`home.representationsSection.r${n}Desc`)}</p>
            </article>
          ))}
        </div>
        <div className="representation-grid-privacy">
          <div>
            <strong>🔒 {t('home.representationsSection.privacyTitle')}</strong>
            <p>{t('home.representationsSection.privacyDesc')}</p>
          </div>
          <button type="button" className="btn btn-secondary" disabled={scanning} onClick={onOpenProjectFolder}>
            {t('home.representationsSection.privacyBtn')}
          </button>
        </div>
      </section>

      <section className="home-compare-section">
        <div className="section-head">
          <span className="section-tag">{t('home.compare.tag')}</span>
          <h2 className="section-headline">{t('home.compare.headline')}</h2>
          <p className="section-subheadline">{t('home.compare.subheadline')}</p>
        </div>
        <table className="compare-table">
          <thead>
            <tr>
              <th>{t('home.compare.thDim')}</th>
              <th>{t('home.compare.thAssist')}</th>
              <th className="compare-qvl-col">
                Quorvelant <span className="compare-qvl-badge">{t('home.compare.thQvlBadge')}</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {[1, 2, 3, 4].map((n) => (
              <tr key={n}>
                <td className="compare-dim">{t(`home.compare.dim${n}`)}</td>
                <td>{t(`home.compare.dim${n}Assist`)}</td>
                <td className="compare-qvl-cell">
                  <strong>{t(`home.compare.dim${n}Qvl`)}</strong>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>

      <section className="home-howto-section">
        <div className="section-head">
          <span className="section-tag">{t('home.howto.tag')}</span>
          <h2 className="section-headline">{t('home.howto.headline')}</h2>
          <p className="section-subheadline">{t('home.howto.subheadline')}</p>
        </div>
        <ol className="howto-steps">
          {[1, 2, 3, 4].map((n) => (
            <li key={n} className="howto-step">
              <span className="howto-step-num">{String(n).padStart(2, '0')}</span>
              <h3>{t(`home.howto.step${n}Title`)}</h3>
              <p>{t(`home.howto.step${n}Desc`)}</p>
            </li>
          ))}
        </ol>
      </section>
    </div>
  );
}
